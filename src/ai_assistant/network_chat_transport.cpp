#include "ai_assistant/network_chat_transport.h"

#include <QEventLoop>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTimer>
#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "ai_assistant/chat_answer.h"

namespace opsdesk {
namespace {

// The proxies that the desktop's settings (or the proxy environment variables) name for a URL.
class SystemProxyFactory : public QNetworkProxyFactory {
 public:
  QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override {
    return systemProxyForQuery(query);
  }
};

// Failures of the connection itself (name lookup, connecting, TLS, proxy, the connection breaking,
// no valid HTTP answer), as opposed to an HTTP answer with an error status.
bool is_connection_failure(QNetworkReply::NetworkError error) {
  const int code = int(error);
  return (code >= 1 && code <= 199) || (code >= 301 && code <= 399);
}

// The request body, handed out once. Qt silently sends a request again on a new connection when
// the server closed the old one before answering; refusing to rewind the body turns that second
// attempt into ContentReSendError instead, so a request never reaches the service twice.
class OneShotBody : public QIODevice {
 public:
  explicit OneShotBody(QByteArray bytes) : bytes_(std::move(bytes)) { open(QIODevice::ReadOnly); }
  qint64 size() const override { return bytes_.size(); }
  bool reset() override { return false; }

 protected:
  qint64 readData(char* data, qint64 max_size) override {
    const qint64 count = std::clamp<qint64>(bytes_.size() - pos(), 0, max_size);
    std::memcpy(data, bytes_.constData() + pos(), std::size_t(count));
    return count;
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  const QByteArray bytes_;
};

QString seconds_text(std::chrono::milliseconds duration) {
  return QString::number(double(duration.count()) / 1000.0);
}

}  // namespace

ChatTransport::~ChatTransport() = default;

NetworkChatTransport::NetworkChatTransport(std::chrono::milliseconds timeout, Wait wait)
    : timeout_(timeout), wait_(std::move(wait)) {}

ChatReply NetworkChatTransport::post(const QUrl& url, const QByteArray& api_key, const QByteArray& body) {
  QNetworkRequest request(url);
  request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
  request.setRawHeader(QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + api_key);
  // The service's certificate is checked against the system's trusted roots; errors are never ignored.
  request.setSslConfiguration(QSslConfiguration::defaultConfiguration());
  // Following a redirect could turn the POST into a GET or take the key to another host: the
  // redirect's status is reported instead.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  // HTTP/1.1 keeps the progress signals that the time-out relies on plain and predictable.
  request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
  OneShotBody one_shot_body(body);
  request.setHeader(QNetworkRequest::ContentLengthHeader, one_shot_body.size());

  // A manager of its own per request: no connection, cookie or cache outlives the exchange.
  QNetworkAccessManager manager;
  manager.setProxyFactory(new SystemProxyFactory);  // the manager owns it
  manager.setAutoDeleteReplies(false);
  const std::unique_ptr<QNetworkReply> reply(manager.post(request, &one_shot_body));

  // One wait until the request is sent, then one per piece of the answer: every sign of progress
  // starts the clock again. Qt reports the response head only once it is complete.
  bool sent = false;
  bool timed_out = false;
  QTimer clock;
  clock.setSingleShot(true);
  clock.setInterval(timeout_);
  QEventLoop loop;
  const auto progress = [&clock] { clock.start(); };
  const auto answer_progress = [&clock, &sent] {
    sent = true;
    clock.start();
  };
  QObject::connect(reply.get(), &QNetworkReply::uploadProgress, &clock, progress);
  QObject::connect(reply.get(), &QNetworkReply::requestSent, &clock, answer_progress);
  QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &clock, answer_progress);
  QObject::connect(reply.get(), &QNetworkReply::readyRead, &clock, answer_progress);
  QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
  QObject::connect(&clock, &QTimer::timeout, reply.get(), [&timed_out, &reply] {
    timed_out = true;
    reply->abort();
  });
  clock.start();
  if (!reply->isFinished()) {
    if (wait_)
      wait_(loop);
    else
      loop.exec();
  }
  clock.stop();

  if (timed_out) {
    if (sent) throw AIError(QStringLiteral("AI 接口请求超时。"));
    throw chat::connection_error(
        QStringLiteral("连接超时，%1 秒内未能连上服务器并发出请求").arg(seconds_text(timeout_)));
  }
  // Qt rewinds the body to send the request again after the connection broke, or to follow a
  // 307 or 308 redirect; the body refuses, which ends the exchange with ContentReSendError.
  const QNetworkReply::NetworkError error = reply->error();
  const QVariant status_attribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (is_connection_failure(error) || !status_attribute.isValid())
    throw chat::connection_error(error == QNetworkReply::ContentReSendError
                                     ? QStringLiteral("连接在收到回答之前中断")
                                     : reply->errorString());
  return ChatReply{status_attribute.toInt(), reply->readAll()};
}

}  // namespace opsdesk
