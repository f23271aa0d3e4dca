/*
 * Sends one JSON POST to the chat service over a plain TCP or TLS socket and returns the status
 * and body, blocking the caller in a local event loop. post first asks for consent before a key
 * would leave unencrypted for a non-loopback host. It then picks a route with proxy_for (no_proxy,
 * then the system's proxies, then environment variables), builds the request with
 * Exchange::request_head and runs it. Exchange moves through Connecting, Tunnel (CONNECT through
 * an HTTP proxy, for TLS only), Handshake and Sending. take splits the answer into a head and a
 * body framed by length, by chunks or by the connection closing, and complete decompresses it.
 * Every path ends in finish, after which run returns the reply or throws the stored failure.
 */
#include "ai_assistant/network_chat_transport.h"

#include <zlib.h>

#include <QEventLoop>
#include <QHostAddress>
#include <QList>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QNetworkProxyQuery>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSslConfiguration>
#include <QSslError>
#include <QSslSocket>
#include <QStringList>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <new>
#include <optional>
#include <utility>

#include "ai_assistant/chat_answer.h"

namespace opsdesk {
namespace {

// The most of the request handed to the socket at a time, and the size of the system's send
// buffer behind it: small enough that a slow reader is noticed soon, large enough for speed.
constexpr qint64 kSendPiece = 256 * 1024;
// A response head (or a proxy's answer to CONNECT) longer than this is not an HTTP answer.
constexpr qsizetype kMaxHeadBytes = 64 * 1024;

// QString::number drops trailing zeros, so 30000 ms reads "30" and 1500 ms reads "1.5".
QString seconds_text(std::chrono::milliseconds duration) {
  return QString::number(double(duration.count()) / 1000.0);
}

// "host:port", an IPv6 address in brackets.
QString host_text(const QString& host) {
  // Any colon marks an IPv6 literal here, since host names and IPv4 addresses have none: "::1"
  // becomes "[::1]".
  return host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
}
QString endpoint_text(const QString& host, int port) {
  return host_text(host) + QLatin1Char(':') + QString::number(port);
}

AIError answer_too_large() {
  // The cap is shown in whole megabytes by integer division.
  return AIError(QStringLiteral("AI 接口返回的内容过大（超过 %1 MB），已停止接收。")
                     .arg(NetworkChatTransport::MAX_ANSWER_BYTES / (1024 * 1024)));
}

// Literal addresses are tested by QHostAddress. Names count as loopback only for localhost, its
// form with a trailing dot and names under .localhost, and no lookup is made.
bool is_loopback_host(const QString& host) {
  const QHostAddress address(host);
  if (!address.isNull()) return address.isLoopback();
  const QString name = host.toLower();
  return name == QLatin1String("localhost") || name == QLatin1String("localhost.") ||
         name.endsWith(QLatin1String(".localhost"));
}

// One no_proxy entry against a host (lower case, IPv6 without brackets) and port.
bool no_proxy_entry_matches(QString entry, const QString& host, int port) {
  // The entry is lower-cased to match the host, which exempt_from_proxy lower-cases as well.
  entry = entry.toLower();
  if (entry == QLatin1String("*")) return true;
  std::optional<int> entry_port;
  // Splits a trailing ":port" off the entry. A port that does not parse is dropped but the host
  // part is still cut, so "example.com:x" matches any port.
  const auto split_port = [&](qsizetype colon) {
    bool ok = false;
    const int number = entry.sliced(colon + 1).toInt(&ok);
    if (ok) entry_port = number;
    entry.truncate(colon);
  };
  // A bracketed IPv6 entry such as "[::1]:8080" yields host "::1" and port 8080. An entry with no
  // closing bracket never matches.
  if (entry.startsWith(QLatin1Char('['))) {
    const qsizetype close = entry.indexOf(QLatin1Char(']'));
    if (close < 0) return false;
    if (close + 1 < entry.size() && entry.at(close + 1) == QLatin1Char(':')) split_port(close + 1);
    entry = entry.sliced(1, close - 1);
  } else if (entry.count(QLatin1Char(':')) == 1) {
    split_port(entry.indexOf(QLatin1Char(':')));
  }
  // When the entry names a port, the request's port must equal it; "api.example.com:443" exempts
  // only requests to port 443.
  if (entry_port && *entry_port != port) return false;
  if (entry.isEmpty()) return false;

  const QHostAddress host_address(host);
  // A CIDR entry matches only hosts given as literal addresses inside the subnet. parseSubnet
  // reports a malformed entry with a negative prefix length.
  if (entry.contains(QLatin1Char('/'))) {
    const auto subnet = QHostAddress::parseSubnet(entry);
    return !host_address.isNull() && subnet.second >= 0 && host_address.isInSubnet(subnet);
  }
  const QHostAddress entry_address(entry);
  // An address entry never matches a host name, because no name is resolved.
  if (!entry_address.isNull()) return !host_address.isNull() && host_address.isEqual(entry_address);

  // Name entries match the host and any name under it. "*.example.com", ".example.com" and
  // "example.com" all match "example.com" and "api.example.com", but not "badexample.com", since
  // the suffix must follow a dot.
  if (entry.startsWith(QLatin1String("*."))) entry.remove(0, 2);
  if (entry.startsWith(QLatin1Char('.'))) entry.remove(0, 1);
  if (entry.endsWith(QLatin1Char('.'))) entry.chop(1);
  QString name = host;
  if (name.endsWith(QLatin1Char('.'))) name.chop(1);
  return name == entry || name.endsWith(QLatin1Char('.') + entry);
}

// The proxy named by the environment where the system's proxy library does not see it: the
// scheme's own variable (http_proxy; https_proxy or HTTPS_PROXY) or else all_proxy / ALL_PROXY,
// with "socks5h://" (a SOCKS5 proxy that looks host names up itself) understood as well.
std::optional<QNetworkProxy> environment_proxy(const QUrl& url) {
  // For https this reads "https_proxy", and the lowercase variable is tried first.
  const QByteArray scheme_variable = url.scheme().toLatin1() + "_proxy";
  QByteArray value = qgetenv(scheme_variable.constData());
  // Not HTTP_PROXY: a web server's CGI programs get it from a request header.
  if (value.isEmpty() && url.scheme() == QLatin1String("https")) value = qgetenv("HTTPS_PROXY");
  if (value.isEmpty()) value = qgetenv("all_proxy");
  if (value.isEmpty()) value = qgetenv("ALL_PROXY");
  if (value.isEmpty()) return std::nullopt;
  QString text = QString::fromLocal8Bit(value.trimmed());
  // A bare "host:port" is taken as an HTTP proxy.
  if (!text.contains(QLatin1String("://"))) text.prepend(QLatin1String("http://"));
  const QUrl proxy_url(text);
  if (!proxy_url.isValid() || proxy_url.host().isEmpty()) return std::nullopt;
  const QString scheme = proxy_url.scheme().toLower();
  QNetworkProxy proxy;
  // Any other scheme, such as socks4 or https, gives no proxy.
  if (scheme == QLatin1String("http"))
    proxy.setType(QNetworkProxy::HttpProxy);
  else if (scheme == QLatin1String("socks5") || scheme == QLatin1String("socks5h"))
    proxy.setType(QNetworkProxy::Socks5Proxy);
  else
    return std::nullopt;
  if (scheme == QLatin1String("socks5h"))
    proxy.setCapabilities(proxy.capabilities() | QNetworkProxy::HostNameLookupCapability);
  proxy.setHostName(proxy_url.host());
  // Without a port in the value, an HTTP proxy defaults to 8080 and a SOCKS proxy to 1080.
  proxy.setPort(quint16(proxy_url.port(scheme == QLatin1String("http") ? 8080 : 1080)));
  proxy.setUser(proxy_url.userName());
  proxy.setPassword(proxy_url.password());
  return proxy;
}

// The proxy for a request, or none to go direct.
std::optional<QNetworkProxy> proxy_for(const QUrl& url) {
  QByteArray no_proxy = qgetenv("no_proxy");
  if (no_proxy.isEmpty()) no_proxy = qgetenv("NO_PROXY");
  // Loopback hosts and the no_proxy list override every other source, system proxies included.
  if (exempt_from_proxy(url, no_proxy)) return std::nullopt;
  // The first HTTP or SOCKS5 entry is used. A NoProxy or DefaultProxy entry ends the search and
  // hands over to the environment, and other types are skipped.
  for (const QNetworkProxy& proxy : QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery(url))) {
    if (proxy.type() == QNetworkProxy::HttpProxy || proxy.type() == QNetworkProxy::Socks5Proxy) return proxy;
    if (proxy.type() == QNetworkProxy::NoProxy || proxy.type() == QNetworkProxy::DefaultProxy) break;
  }
  return environment_proxy(url);
}

QString proxy_text(const QNetworkProxy& proxy) { return endpoint_text(proxy.hostName(), proxy.port()); }

QByteArray proxy_authorization(const QNetworkProxy& proxy) {
  // Gives nothing when the proxy has no user; otherwise it gives a whole header line, CRLF
  // included, ready to append to a head.
  if (proxy.user().isEmpty()) return {};
  return QByteArrayLiteral("Proxy-Authorization: Basic ") +
         (proxy.user() + QLatin1Char(':') + proxy.password()).toUtf8().toBase64() + "\r\n";
}

QString describe_certificate_error(const QSslError& error) {
  switch (error.error()) {
    case QSslError::SelfSignedCertificate:
      return QStringLiteral("证书是自签名的，不受信任");
    case QSslError::SelfSignedCertificateInChain:
    case QSslError::UnableToGetIssuerCertificate:
    case QSslError::UnableToGetLocalIssuerCertificate:
    case QSslError::UnableToVerifyFirstCertificate:
    case QSslError::CertificateUntrusted:
      return QStringLiteral("证书的签发者不受信任");
    case QSslError::CertificateExpired:
      return QStringLiteral("证书已过期");
    case QSslError::CertificateNotYetValid:
      return QStringLiteral("证书尚未生效");
    case QSslError::HostNameMismatch:
      return QStringLiteral("证书与服务器地址不符");
    case QSslError::CertificateRevoked:
      return QStringLiteral("证书已被吊销");
    default:
      return QStringLiteral("证书无效（错误码 %1）").arg(int(error.error()));
  }
}

QString describe_tls_failure(const QList<QSslError>& errors) {
  // Errors that share a description, such as the several issuer cases, are listed once, in the
  // order first seen.
  QStringList reasons;
  for (const QSslError& error : errors) {
    const QString reason = describe_certificate_error(error);
    if (!reasons.contains(reason)) reasons.append(reason);
  }
  if (reasons.isEmpty()) return QStringLiteral("TLS 握手失败");
  return QStringLiteral("TLS 握手失败，服务器证书未通过校验：") + reasons.join(QStringLiteral("；"));
}

// `bytes` inflated from gzip or zlib-wrapped deflate; none when they are not such data.
// Throws the too-large error once the result passes the cap.
std::optional<QByteArray> inflated(const QByteArray& bytes) {
  z_stream stream{};
  // Window bits of 15 allow the largest window, and adding 32 lets zlib detect which header is
  // present. Raw deflate without a header fails, so the function gives none.
  if (inflateInit2(&stream, 15 + 32) != Z_OK) return std::nullopt;  // 32: gzip or zlib header
  const auto end = qScopeGuard([&stream] { inflateEnd(&stream); });
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
  stream.avail_in = uInt(bytes.size());
  QByteArray out;
  static constexpr std::size_t kPiece = 64 * 1024;
  for (;;) {
    const qsizetype before = out.size();
    // Output grows by 64 KiB a round and is then cut back to what inflate wrote, so the size
    // checked below counts only real output.
    out.resize(before + qsizetype(kPiece));
    stream.next_out = reinterpret_cast<Bytef*>(out.data() + before);
    stream.avail_out = uInt(kPiece);
    const int result = inflate(&stream, Z_NO_FLUSH);
    out.resize(before + qsizetype(kPiece - stream.avail_out));
    // The cap is checked every round, so a small body that inflates hugely stops within one piece
    // past the limit.
    if (out.size() > NetworkChatTransport::MAX_ANSWER_BYTES) throw answer_too_large();
    if (result == Z_STREAM_END) return out;
    if (result != Z_OK) return std::nullopt;  // corrupt, or cut short (Z_BUF_ERROR)
  }
}

// One exchange on one connection: connects (through the proxy), sends the request and reads the
// answer, all driven by the socket's signals while the caller waits.
class Exchange {
 public:
  // The port defaults to 443 for https and 80 otherwise, and the scheme is compared without regard
  // to case. The host is kept in its fully encoded form for the Host header and for the
  // connection.
  Exchange(const QUrl& url, std::optional<QNetworkProxy> proxy, std::chrono::milliseconds timeout)
      : url_(url),
        host_(url.host(QUrl::FullyEncoded)),
        port_(url.port(url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80)),
        tls_(url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0),
        proxy_(std::move(proxy)),
        timeout_(timeout) {
    // Only an HTTP proxy is spoken to by this class itself; run hands a SOCKS5 proxy to the
    // socket.
    http_proxy_ = proxy_ && proxy_->type() == QNetworkProxy::HttpProxy;
    if (tls_) {
      // socket_ owns the QSslSocket, and ssl_ points at the same object for the calls that only
      // TLS has.
      ssl_ = new QSslSocket;
      socket_.reset(ssl_);
    } else {
      socket_ = std::make_unique<QTcpSocket>();
    }
  }
  ~Exchange() {
    // Dropping every connection first keeps abort() from calling back into the handlers while the
    // object is being destroyed.
    QObject::disconnect(socket_.get(), nullptr, nullptr, nullptr);
    socket_->abort();
  }
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;

  // The request line for this route, then the headers; without the blank line that ends them.
  QByteArray request_head(const QByteArray& api_key, qsizetype body_size) const {
    QByteArray target;
    // A plain request through an HTTP proxy needs the absolute URL as its target, without user
    // info or fragment. A direct or tunnelled request uses the path and query, with "/" for an
    // empty path.
    if (http_proxy_ && !tls_) {
      target = url_.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveFragment).toEncoded();
    } else {
      target = url_.path(QUrl::FullyEncoded).toLatin1();
      if (target.isEmpty()) target = "/";
      if (url_.hasQuery()) target += '?' + url_.query(QUrl::FullyEncoded).toLatin1();
    }
    const bool default_port = url_.port() < 0 || port_ == (tls_ ? 443 : 80);
    const QString host = default_port ? host_text(host_) : endpoint_text(host_, port_);
    // Connection: close has the server end the connection after its answer, which is how a body
    // framed by close ends.
    QByteArray head = "POST " + target + " HTTP/1.1\r\nHost: " + host.toLatin1() +
                      "\r\nContent-Type: application/json\r\nContent-Length: " +
                      QByteArray::number(body_size) + "\r\nAuthorization: Bearer " + api_key +
                      "\r\nAccept: application/json\r\nAccept-Encoding: gzip, deflate\r\n"
                      "User-Agent: opsdesk\r\nConnection: close\r\n";
    // Proxy credentials go in the request only when the request itself goes to the proxy in clear.
    // A tunnel carries them in CONNECT instead.
    if (http_proxy_ && !tls_) head += proxy_authorization(*proxy_);
    return head;
  }

  ChatReply run(QByteArray request, const NetworkChatTransport::Wait& wait) {
    request_ = std::move(request);
    // Every handler uses clock_ as its context, so finish can drop them all by disconnecting
    // socket_ from clock_.
    QObject::connect(&clock_, &QTimer::timeout, &clock_, [this] { on_time_out(); });
    QObject::connect(socket_.get(), &QAbstractSocket::connected, &clock_, [this] { on_connected(); });
    QObject::connect(socket_.get(), &QIODevice::readyRead, &clock_, [this] { on_ready_read(); });
    QObject::connect(socket_.get(), &QIODevice::bytesWritten, &clock_, [this] { on_written(); });
    QObject::connect(socket_.get(), &QAbstractSocket::disconnected, &clock_, [this] { on_closed(); });
    QObject::connect(socket_.get(), &QAbstractSocket::errorOccurred, &clock_,
                     [this](QAbstractSocket::SocketError error) { on_error(error); });
    if (ssl_) {
      QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
      // With VerifyPeer, a certificate problem fails the handshake and arrives in on_error as
      // SslHandshakeFailedError.
      configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
      ssl_->setSslConfiguration(configuration);
      QObject::connect(ssl_, &QSslSocket::encrypted, &clock_, [this] { on_link_ready(); });
      QObject::connect(ssl_, &QSslSocket::encryptedBytesWritten, &clock_, [this] { on_written(); });
    }
    // Qt's own proxy handling stays out of the way: the route was chosen above.
    socket_->setProxy(proxy_ && !http_proxy_ ? *proxy_ : QNetworkProxy(QNetworkProxy::NoProxy));
    // The read buffer is bounded, so the socket holds at most 256 KiB that take() has not yet
    // read.
    socket_->setReadBufferSize(kSendPiece);

    // A coarse timer may fire up to 5 % before its time: a wait is never cut short.
    clock_.setTimerType(Qt::PreciseTimer);
    // The timer measures inactivity: each handler that sees progress restarts it, so timeout_
    // bounds each silence, not the whole exchange.
    clock_.setSingleShot(true);
    clock_.setInterval(timeout_);
    clock_.start();
    // The connection goes straight to an HTTP proxy. A TLS service behind it starts encryption
    // only after CONNECT succeeds.
    if (http_proxy_)
      socket_->connectToHost(proxy_->hostName(), proxy_->port());
    else if (ssl_)
      ssl_->connectToHostEncrypted(host_, quint16(port_));
    else
      socket_->connectToHost(host_, quint16(port_));
    // done_ may already be set if connecting failed at once, and then the loop is never entered. A
    // custom wait is given the loop, which finish quits.
    if (!done_) {
      if (wait)
        wait(loop_);
      else
        loop_.exec();
    }
    clock_.stop();
    // failure_ is set only by fail and reply_ only by complete, and both end in finish.
    if (failure_) throw *failure_;
    return std::move(reply_);
  }

 private:
  enum class Stage { Connecting, Tunnel, Handshake, Sending };
  enum class Framing { Length, Chunked, UntilClose };

  void on_connected() {
    clock_.start();
    // Limiting the system's send buffer to the piece size keeps most of the queued bytes visible
    // to unwritten(), so a slow reader holds back the request.
    socket_->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, int(kSendPiece));
    // A TLS service behind an HTTP proxy first needs a tunnel to host:port, and read_tunnel_answer
    // reads the proxy's answer.
    if (http_proxy_ && tls_) {
      stage_ = Stage::Tunnel;
      const QByteArray authority = endpoint_text(host_, port_).toLatin1();
      socket_->write("CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n" +
                     proxy_authorization(*proxy_) + "\r\n");
    } else if (ssl_) {
      // connectToHostEncrypted has already begun the handshake; the encrypted signal then calls
      // on_link_ready.
      stage_ = Stage::Handshake;
    } else {
      on_link_ready();
    }
  }

  // The connection is ready to carry the request.
  void on_link_ready() {
    clock_.start();
    stage_ = Stage::Sending;
    send_more();
  }

  qint64 unwritten() const {
    // For TLS this counts both the plain bytes waiting to be encrypted and the encrypted bytes
    // waiting for the wire.
    return socket_->bytesToWrite() + (ssl_ ? ssl_->encryptedBytesToWrite() : 0);
  }

  // Hands the socket the next piece once it has taken the last one.
  void send_more() {
    // About kSendPiece is queued at a time, and on_written tops it up as the socket drains. A 600
    // KiB request goes out as 256, 256 and 88 KiB.
    while (!done_ && offset_ < request_.size() && unwritten() < kSendPiece) {
      const qint64 count = std::min<qint64>(kSendPiece, request_.size() - offset_);
      const qint64 written = socket_->write(request_.constData() + offset_, count);
      if (written <= 0) return;  // the socket reports its error itself
      offset_ += written;
    }
    // sent_ decides whether a timeout is blamed on the service or on the connection.
    if (offset_ == request_.size() && unwritten() == 0) sent_ = true;
  }

  void on_written() {
    if (done_) return;
    clock_.start();
    if (stage_ == Stage::Sending) send_more();
  }

  void on_ready_read() {
    if (done_) return;
    clock_.start();
    // Bytes arriving during the TLS handshake are not read here, since QSslSocket uses them for
    // the handshake itself.
    if (stage_ == Stage::Tunnel)
      read_tunnel_answer(socket_->readAll());
    else if (stage_ == Stage::Sending)
      take(socket_->readAll());
  }

  void on_closed() {
    if (done_) return;
    // Bytes buffered when the peer closed are parsed first, which may complete an answer framed by
    // length or by chunks.
    if (stage_ == Stage::Sending) take(socket_->readAll());
    if (done_) return;
    if (stage_ == Stage::Tunnel) {
      fail(chat::connection_error(
          QStringLiteral("代理服务器 %1 在建立隧道时关闭了连接").arg(proxy_text(*proxy_))));
    } else if (head_done_ && (framing_ == Framing::UntilClose || (framing_ == Framing::Chunked && trailers_))) {
      complete();
    } else {
      fail(chat::connection_error(head_done_ ? QStringLiteral("连接在回答传完之前中断")
                                             : QStringLiteral("连接在收到回答之前中断")));
    }
  }

  void on_error(QAbstractSocket::SocketError error) {
    if (done_) return;
    // A remote close is treated as an ordinary close, since an answer framed by close ends this
    // way.
    if (error == QAbstractSocket::RemoteHostClosedError) {
      on_closed();
      return;
    }
    QString reason;
    switch (error) {
      case QAbstractSocket::ConnectionRefusedError:
        reason = QStringLiteral("连接被拒绝");
        break;
      case QAbstractSocket::HostNotFoundError:
        reason = QStringLiteral("找不到服务器 %1").arg(http_proxy_ ? proxy_->hostName() : host_);
        break;
      case QAbstractSocket::SocketTimeoutError:
        reason = QStringLiteral("网络操作超时");
        break;
      case QAbstractSocket::NetworkError:
        reason = QStringLiteral("网络出错，网络可能不可用");
        break;
      case QAbstractSocket::SocketAccessError:
        reason = QStringLiteral("没有访问网络的权限");
        break;
      case QAbstractSocket::UnsupportedSocketOperationError:
        reason = QStringLiteral("本机不支持这种连接（例如 IPv6）");
        break;
      case QAbstractSocket::SslHandshakeFailedError:
        reason = describe_tls_failure(ssl_ ? ssl_->sslHandshakeErrors() : QList<QSslError>());
        break;
      case QAbstractSocket::SslInternalError:
      case QAbstractSocket::SslInvalidUserDataError:
        reason = QStringLiteral("TLS 出错");
        break;
      case QAbstractSocket::ProxyAuthenticationRequiredError:
        reason = QStringLiteral("代理服务器 %1 要求身份验证").arg(proxy_text(*proxy_));
        break;
      case QAbstractSocket::ProxyConnectionRefusedError:
        reason = QStringLiteral("代理服务器 %1 拒绝连接").arg(proxy_text(*proxy_));
        break;
      case QAbstractSocket::ProxyConnectionClosedError:
        reason = QStringLiteral("代理服务器 %1 意外关闭了连接").arg(proxy_text(*proxy_));
        break;
      case QAbstractSocket::ProxyConnectionTimeoutError:
        reason = QStringLiteral("代理服务器 %1 没有及时回应").arg(proxy_text(*proxy_));
        break;
      case QAbstractSocket::ProxyNotFoundError:
        reason = QStringLiteral("找不到代理服务器 %1").arg(proxy_text(*proxy_));
        break;
      case QAbstractSocket::ProxyProtocolError:
        reason = QStringLiteral("代理服务器 %1 的回答无法识别").arg(proxy_text(*proxy_));
        break;
      default:
        reason = QStringLiteral("网络出错（错误码 %1）").arg(int(error));
    }
    // Failing to reach an HTTP proxy, or in its tunnel, is the proxy's failure.
    if (http_proxy_ && (stage_ == Stage::Connecting || stage_ == Stage::Tunnel))
      reason = QStringLiteral("代理服务器 %1 连接失败：%2").arg(proxy_text(*proxy_), reason);
    fail(chat::connection_error(reason));
  }

  void on_time_out() {
    if (done_) return;
    // Once the request is sent or any answer has arrived, a timeout is blamed on the service;
    // before that, on the connection.
    if (sent_ || answering_)
      fail(AIError(QStringLiteral("AI 接口请求超时。")));
    else
      fail(chat::connection_error(
          QStringLiteral("连接超时，%1 秒内未能连上服务器并发出请求").arg(seconds_text(timeout_))));
  }

  // The end of a response head in `in_` (just past its blank line), or -1.
  static qsizetype head_end(const QByteArray& in) {
    // Heads ending in CRLF or bare LF are both accepted, and the first blank line ends the head;
    // "HTTP/1.1 200 OK\r\n\r\n" gives 19, just past the last LF.
    const qsizetype crlf = in.indexOf("\n\r\n");
    const qsizetype lf = in.indexOf("\n\n");
    if (crlf >= 0 && (lf < 0 || crlf < lf)) return crlf + 3;
    return lf >= 0 ? lf + 2 : -1;
  }

  // The status of a status line "HTTP/1.x NNN reason", or none.
  static std::optional<int> status_of(const QByteArray& line) {
    const QList<QByteArray> parts = line.trimmed().split(' ');
    // The line must start with "HTTP/1." and have a three-digit code, and codes below 100 are
    // rejected.
    if (parts.size() < 2 || !parts[0].startsWith("HTTP/1.") || parts[1].size() != 3) return std::nullopt;
    bool ok = false;
    const int status = parts[1].toInt(&ok);
    if (!ok || status < 100) return std::nullopt;
    return status;
  }

  void read_tunnel_answer(const QByteArray& bytes) {
    in_ += bytes;
    const qsizetype end = head_end(in_);
    if (end < 0) {
      if (in_.size() > kMaxHeadBytes)
        fail(chat::connection_error(
            QStringLiteral("代理服务器 %1 的回答无法识别").arg(proxy_text(*proxy_))));
      return;
    }
    // Only the status line is checked. The proxy's headers, and any bytes after them, are
    // discarded with the rest of in_ before the handshake starts.
    const std::optional<int> status = status_of(in_.left(in_.indexOf('\n')));
    in_.clear();
    if (!status) {
      fail(chat::connection_error(QStringLiteral("代理服务器 %1 的回答无法识别").arg(proxy_text(*proxy_))));
    } else if (*status == 407) {
      fail(chat::connection_error(
          QStringLiteral("代理服务器 %1 要求身份验证（HTTP 407）").arg(proxy_text(*proxy_))));
    } else if (*status < 200 || *status > 299) {
      fail(chat::connection_error(QStringLiteral("代理服务器 %1 拒绝转接到 %2 的连接（HTTP %3）")
                                      .arg(proxy_text(*proxy_), endpoint_text(host_, port_))
                                      .arg(*status)));
    } else {
      clock_.start();
      stage_ = Stage::Handshake;
      ssl_->setPeerVerifyName(host_);  // the certificate and SNI are the service's, not the proxy's
      ssl_->startClientEncryption();
    }
  }

  // Takes in bytes of the answer.
  void take(const QByteArray& bytes) {
    if (bytes.isEmpty()) return;
    // From the first byte of the answer on, a timeout is reported as the service's fault.
    answering_ = true;
    in_ += bytes;
    // The loop goes on after an interim 1xx head so that a real head in the same bytes is read.
    // Every other branch returns after one step.
    while (!done_) {
      if (!head_done_) {
        if (!read_head()) return;
      } else if (framing_ == Framing::Chunked) {
        read_chunks();
        return;
      } else {
        // A body framed by length takes at most the length_ bytes still due. Bytes beyond that
        // stay in in_ and are ignored.
        const qsizetype count =
            framing_ == Framing::Length ? std::min(in_.size(), length_ - body_.size()) : in_.size();
        body_ += in_.left(count);
        in_.remove(0, count);
        if (body_.size() > NetworkChatTransport::MAX_ANSWER_BYTES)
          fail(answer_too_large());
        else if (framing_ == Framing::Length && body_.size() == length_)
          complete();
        return;
      }
    }
  }

  // Reads the response head from `in_`; false while it is incomplete or on failure.
  bool read_head() {
    static constexpr QByteArrayView kStart("HTTP/");
    const qsizetype prefix = std::min(in_.size(), kStart.size());
    // The first bytes must be a prefix of "HTTP/" even before five have arrived, so an answer that
    // is not HTTP fails at once instead of waiting for a blank line.
    if (QByteArrayView(in_).first(prefix) != kStart.first(prefix)) {
      fail(chat::connection_error(QStringLiteral("连接在收到回答之前中断")));
      return false;
    }
    const qsizetype end = head_end(in_);
    if (end < 0) {
      if (in_.size() > kMaxHeadBytes) fail(AIError(QStringLiteral("AI 接口返回的回答头过长，已停止接收。")));
      return false;
    }
    const QList<QByteArray> lines = in_.left(end).split('\n');
    in_.remove(0, end);
    const std::optional<int> status = status_of(lines.front());
    if (!status) {
      fail(chat::connection_error(QStringLiteral("连接在收到回答之前中断")));
      return false;
    }
    // 1xx answers other than 101 are skipped; their head has already been removed from in_.
    if (*status < 200 && *status != 101) return true;  // an interim answer: the real one follows

    std::optional<qsizetype> length;
    bool chunked = false, other_transfer_coding = false, bad_length = false;
    encodings_.clear();
    for (qsizetype i = 1; i < lines.size(); ++i) {
      const qsizetype colon = lines[i].indexOf(':');
      if (colon <= 0) continue;
      const QByteArray name = lines[i].left(colon).trimmed().toLower();
      const QByteArray value = lines[i].mid(colon + 1).trimmed();
      if (name == "content-length") {
        bool ok = false;
        const qsizetype number = value.toLongLong(&ok);
        // A negative or non-numeric Content-Length marks the length bad, as do two that disagree.
        // "10" then "12" is bad, while "10" twice is accepted.
        if (!ok || number < 0 || (length && *length != number)) bad_length = true;
        length = number;
      } else if (name == "transfer-encoding") {
        for (const QByteArray& coding : value.toLower().split(',')) {
          if (coding.trimmed() == "chunked")
            chunked = true;
          else if (!coding.trimmed().isEmpty())
            other_transfer_coding = true;
        }
      } else if (name == "content-encoding") {
        for (const QByteArray& coding : value.toLower().split(','))
          if (!coding.trimmed().isEmpty() && coding.trimmed() != "identity") encodings_.append(coding.trimmed());
      }
    }
    status_ = *status;
    head_done_ = true;
    // These statuses carry no body, whatever their headers say.
    if (status_ == 101 || status_ == 204 || status_ == 304) {
      complete();
      return false;
    }
    // Chunked alone means chunked framing. Any other transfer coding, or no length at all, frames
    // the body by close, and a bad length fails only when the body would be framed by length.
    if (chunked && !other_transfer_coding) {
      framing_ = Framing::Chunked;
    } else if (chunked || other_transfer_coding || !length) {
      framing_ = Framing::UntilClose;
    } else if (bad_length) {
      fail(chat::connection_error(QStringLiteral("服务器的回答长度（Content-Length）无效")));
      return false;
    } else if (*length > NetworkChatTransport::MAX_ANSWER_BYTES) {
      fail(answer_too_large());
      return false;
    } else {
      framing_ = Framing::Length;
      length_ = *length;
      if (length_ == 0) {
        complete();
        return false;
      }
    }
    return true;
  }

  void read_chunks() {
    for (;;) {
      // State carries over between calls: chunk_left_ counts the data still due, chunk_end_ the
      // CRLF after it, and trailers_ the header lines after the zero chunk.
      if (chunk_left_ > 0) {
        const qsizetype count = std::min(in_.size(), chunk_left_);
        body_ += in_.left(count);
        in_.remove(0, count);
        chunk_left_ -= count;
        if (chunk_left_ > 0) return;
        chunk_end_ = true;
      }
      if (chunk_end_) {
        if (in_.size() < 2) return;
        if (!in_.startsWith("\r\n")) return fail(chat::connection_error(QStringLiteral("服务器的回答分块格式有误")));
        in_.remove(0, 2);
        chunk_end_ = false;
      }
      const qsizetype line_end = in_.indexOf("\r\n");
      if (line_end < 0) {
        if (in_.size() > kMaxHeadBytes) fail(chat::connection_error(QStringLiteral("服务器的回答分块格式有误")));
        return;
      }
      const QByteArray line = in_.left(line_end);
      in_.remove(0, line_end + 2);
      if (trailers_) {
        // An empty line ends the trailers and the answer, and the trailer lines themselves are
        // discarded.
        if (line.isEmpty()) return complete();
        continue;
      }
      const qsizetype semicolon = line.indexOf(';');
      bool ok = false;
      // Extensions after ';' are ignored and the size is read as hex, so "1a;x=y" means 26 bytes.
      const qint64 size = (semicolon < 0 ? line : line.left(semicolon)).trimmed().toLongLong(&ok, 16);
      if (!ok || size < 0) return fail(chat::connection_error(QStringLiteral("服务器的回答分块格式有误")));
      if (size == 0) {
        trailers_ = true;
      } else if (size > NetworkChatTransport::MAX_ANSWER_BYTES - body_.size()) {
        return fail(answer_too_large());
      } else {
        chunk_left_ = size;
      }
    }
  }

  void complete() {
    try {
      // Codings are listed in the order they were applied.
      for (qsizetype i = encodings_.size() - 1; i >= 0; --i) {
        const QByteArray& coding = encodings_[i];
        // Codings are undone from the last to the first, and any coding other than gzip, x-gzip or
        // deflate fails the answer. inflated detects the header itself, so the three names are
        // handled alike.
        if (coding != "gzip" && coding != "x-gzip" && coding != "deflate")
          return fail(AIError(QStringLiteral("AI 接口返回的内容采用了无法识别的压缩方式（%1）。")
                                  .arg(QString::fromLatin1(coding))));
        std::optional<QByteArray> plain = inflated(body_);
        if (!plain)
          return fail(AIError(QStringLiteral("AI 接口返回的内容无法解压（%1 数据有误）。")
                                  .arg(QString::fromLatin1(coding))));
        body_ = std::move(*plain);
      }
    } catch (const AIError& error) {
      // inflated throws the too-large error, and it is stored here as the failure rather than
      // thrown out of the signal handler.
      return fail(error);
    }
    reply_ = ChatReply{status_, std::move(body_)};
    finish();
  }

  void fail(AIError error) {
    failure_ = std::move(error);
    finish();
  }

  void finish() {
    done_ = true;
    clock_.stop();
    // Only the handlers added in run are dropped, so abort cannot call back into on_error or
    // on_closed. loop_.quit then lets run return.
    QObject::disconnect(socket_.get(), nullptr, &clock_, nullptr);
    socket_->abort();
    loop_.quit();
  }

  const QUrl url_;
  const QString host_;
  const int port_;
  const bool tls_;
  const std::optional<QNetworkProxy> proxy_;
  const std::chrono::milliseconds timeout_;
  bool http_proxy_ = false;
  std::unique_ptr<QTcpSocket> socket_;
  QSslSocket* ssl_ = nullptr;  // socket_ when the service speaks TLS
  QTimer clock_;
  QEventLoop loop_;

  Stage stage_ = Stage::Connecting;
  QByteArray request_;
  qsizetype offset_ = 0;  // of request_, handed to the socket
  bool sent_ = false;     // the whole request has left for the connection
  bool answering_ = false;

  QByteArray in_;  // received and not yet taken apart
  bool head_done_ = false;
  int status_ = 0;
  Framing framing_ = Framing::UntilClose;
  qsizetype length_ = 0;
  qsizetype chunk_left_ = 0;
  bool chunk_end_ = false;  // the CRLF after a chunk's data is due
  bool trailers_ = false;   // past the last chunk
  QList<QByteArray> encodings_;
  QByteArray body_;

  bool done_ = false;
  std::optional<AIError> failure_;
  ChatReply reply_;
};

}  // namespace

ChatTransport::~ChatTransport() = default;

bool exempt_from_proxy(const QUrl& url, QByteArrayView no_proxy) {
  QString host = url.host(QUrl::FullyEncoded).toLower();
  if (is_loopback_host(host)) return true;
  const int port = url.port(url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80);
  const QString entries = QString::fromUtf8(no_proxy);
  for (const QString& entry : entries.split(QRegularExpression(QStringLiteral("[,\\s]+")), Qt::SkipEmptyParts))
    if (no_proxy_entry_matches(entry, host, port)) return true;
  return false;
}

NetworkChatTransport::NetworkChatTransport(std::chrono::milliseconds timeout, Wait wait)
    : timeout_(timeout), wait_(std::move(wait)) {}

void NetworkChatTransport::set_plain_key_consent(PlainKeyConsent ask) { plain_key_consent_ = std::move(ask); }

ChatReply NetworkChatTransport::post(const QUrl& url, const QByteArray& api_key, const QByteArray& body) {
  const bool tls = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
  // Consent is asked once per scheme, host and port while this transport lives. A refusal throws
  // before any connection is made and is not remembered.
  if (!tls && plain_key_consent_ && !is_loopback_host(url.host())) {
    const QString destination =
        QStringLiteral("%1://%2").arg(url.scheme().toLower(), endpoint_text(url.host().toLower(), url.port(80)));
    if (!plain_key_allowed_.contains(destination)) {
      // The URL shown to the user has its user info removed.
      if (!plain_key_consent_(url.adjusted(QUrl::RemoveUserInfo)))
        throw AIError(QStringLiteral("已取消：API Key 不会以明文发送。"));
      plain_key_allowed_.insert(destination);
    }
  }
  Exchange exchange(url, proxy_for(url), timeout_);
  QByteArray request;
  // Joining the head and the body copies the body. A failed allocation for a large body becomes an
  // error the user can read.
  try {
    request = exchange.request_head(api_key, body.size()) + "\r\n" + body;
  } catch (const std::bad_alloc&) {
    throw AIError(QStringLiteral("内存不足，无法发出 AI 请求。"));
  }
  return exchange.run(std::move(request), wait_);
}

}  // namespace opsdesk
