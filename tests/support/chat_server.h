#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslServer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <boost/json.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "common/json_text.h"

namespace opsdesk::testing {

using HttpHeaders = QList<std::pair<QByteArray, QByteArray>>;

// One HTTP request as the server received it.
struct ReceivedRequest {
  QByteArray method;
  QByteArray target;  // as on the request line: a path, or an absolute URL when sent to a proxy
  HttpHeaders headers;
  QByteArray body;

  // The first header of that name (letter case ignored), or none.
  std::optional<QByteArray> header(QByteArrayView name) const {
    for (const auto& [key, value] : headers)
      if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    return std::nullopt;
  }
  boost::json::value json() const { return boost::json::parse(std::string_view(body.data(), body.size())); }
};

// What the server does with the next request.
struct ScriptedAnswer {
  enum class Kind {
    Respond,      // send the status, headers and body, then close the connection
    Raw,          // send `body` as the whole response, bytes as given, then close
    NeverAnswer,  // keep the connection open and say nothing
    Close,        // close the connection without a word
    Endless,      // a 200 head without a length, then blanks for as long as the client takes them
  };
  Kind kind = Kind::Respond;
  int status = 200;
  HttpHeaders headers;
  QByteArray body;
  std::chrono::milliseconds delay{0};     // before anything is sent
  int pieces = 1;                         // the body is sent in this many pieces (the head with the first)...
  std::chrono::milliseconds interval{0};  // ...with this pause between them
  bool keep_open = false;                 // the connection stays open after the response

  static ScriptedAnswer respond(int status, HttpHeaders headers, QByteArray body) {
    ScriptedAnswer answer;
    answer.status = status;
    answer.headers = std::move(headers);
    answer.body = std::move(body);
    return answer;
  }
  static ScriptedAnswer json(int status, QByteArray body) {
    return respond(status, {{"Content-Type", "application/json"}}, std::move(body));
  }
  // A chat completion whose reply is `content`.
  static ScriptedAnswer chat(const QString& content) {
    boost::json::object message{{"role", "assistant"}, {"content", to_json_string(content)}};
    boost::json::object answer{
        {"id", "chatcmpl-test"},
        {"object", "chat.completion"},
        {"choices", boost::json::array{
                        boost::json::object{{"index", 0}, {"message", message}, {"finish_reason", "stop"}}}}};
    return json(200, QByteArray::fromStdString(boost::json::serialize(answer)));
  }
  static ScriptedAnswer chat(const char* content) { return chat(QString::fromUtf8(content)); }
  static ScriptedAnswer raw(QByteArray bytes) { return of_kind(Kind::Raw, std::move(bytes)); }
  static ScriptedAnswer never() { return of_kind(Kind::NeverAnswer); }
  static ScriptedAnswer close() { return of_kind(Kind::Close); }
  static ScriptedAnswer endless() { return of_kind(Kind::Endless); }

  ScriptedAnswer delayed(std::chrono::milliseconds by) && {
    delay = by;
    return std::move(*this);
  }
  ScriptedAnswer held() && {
    keep_open = true;
    return std::move(*this);
  }
  ScriptedAnswer trickled(int count, std::chrono::milliseconds pause) && {
    pieces = count;
    interval = pause;
    return std::move(*this);
  }

 private:
  static ScriptedAnswer of_kind(Kind kind, QByteArray body = {}) {
    ScriptedAnswer answer;
    answer.kind = kind;
    answer.body = std::move(body);
    return answer;
  }
};

// A chat-completion service on 127.0.0.1 (any free port) for tests: answers each request with the
// next scripted answer, in order, and records what it received. Without a script left it answers
// 500. It runs in the thread that created it; a waiting client's event loop lets it serve.
class ChatServer {
 public:
  // Plain HTTP, or HTTPS with the given certificate and key; on a free port unless one is given.
  explicit ChatServer(const std::optional<QSslConfiguration>& tls = std::nullopt, quint16 port = 0) {
    if (tls) {
      auto server = std::make_unique<QSslServer>();
      server->setSslConfiguration(*tls);
      server_ = std::move(server);
    } else {
      server_ = std::make_unique<QTcpServer>();
    }
    QObject::connect(server_.get(), &QTcpServer::pendingConnectionAvailable, server_.get(),
                     [this] { accept_pending(); });
    if (!server_->listen(QHostAddress::LocalHost, port)) qFatal("test server cannot listen");
  }
  ChatServer(const ChatServer&) = delete;
  ChatServer& operator=(const ChatServer&) = delete;

  quint16 port() const { return server_->serverPort(); }
  QString base_url() const {
    return QStringLiteral("%1://127.0.0.1:%2")
        .arg(tls() ? QStringLiteral("https") : QStringLiteral("http"))
        .arg(port());
  }

  void answer(ScriptedAnswer next) { script_.append(std::move(next)); }

  // A slow reader: takes at most `bytes` of a request at a time, one piece per `pause`, so a
  // client can send no faster than that (once the socket buffers in between are full).
  struct ReadPace {
    qint64 bytes;
    std::chrono::milliseconds pause;
  };

  QList<ReceivedRequest> requests;  // in order of arrival
  int connections = 0;              // accepted (for HTTPS: after a completed handshake)
  std::function<void(const ReceivedRequest&)> on_request;  // runs before the answer is sent
  std::optional<ReadPace> read_pace;  // for connections accepted from then on; none: read at once

 private:
  bool tls() const { return dynamic_cast<QSslServer*>(server_.get()) != nullptr; }

  void accept_pending() {
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
      ++connections;
      socket->setParent(server_.get());
      auto buffer = std::make_shared<QByteArray>();
      // Takes in what has arrived; true once the request is complete and being answered.
      const auto read = [this, socket, buffer] {
        *buffer += socket->readAll();
        const std::optional<ReceivedRequest> request = take_request(*buffer);
        if (!request) return false;
        requests.append(*request);
        if (on_request) on_request(*request);
        respond(socket,
                script_.isEmpty() ? ScriptedAnswer::json(500, "no scripted answer") : script_.takeFirst());
        return true;
      };
      if (read_pace) {
        // Qt stops taking bytes from the system once its buffer is full; the system's buffer is
        // kept small too, so the client's writes stall until the next piece is read.
        socket->setReadBufferSize(read_pace->bytes);
        socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, int(read_pace->bytes));
        auto* pace = new QTimer(socket);
        QObject::connect(pace, &QTimer::timeout, socket, [pace, read] {
          if (read()) pace->stop();
        });
        pace->start(read_pace->pause);
      } else {
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, read] {
          if (read()) QObject::disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
        });
      }
    }
  }

  // The first complete request in `buffer` (a body needs Content-Length), or none yet.
  static std::optional<ReceivedRequest> take_request(const QByteArray& buffer) {
    const qsizetype head_end = buffer.indexOf("\r\n\r\n");
    if (head_end < 0) return std::nullopt;
    const QList<QByteArray> lines = buffer.left(head_end).split('\n');
    ReceivedRequest request;
    const QList<QByteArray> request_line = lines.front().trimmed().split(' ');
    if (request_line.size() >= 2) {
      request.method = request_line[0];
      request.target = request_line[1];
    }
    qsizetype length = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
      const qsizetype colon = lines[i].indexOf(':');
      if (colon < 0) continue;
      const QByteArray name = lines[i].left(colon).trimmed();
      const QByteArray value = lines[i].mid(colon + 1).trimmed();
      request.headers.append({name, value});
      if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) length = value.toLongLong();
    }
    if (buffer.size() < head_end + 4 + length) return std::nullopt;
    request.body = buffer.mid(head_end + 4, length);
    return request;
  }

  // The status line and headers; none for a raw answer.
  static QByteArray head_of(const ScriptedAnswer& answer) {
    if (answer.kind == ScriptedAnswer::Kind::Raw) return {};
    QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' +
                      (answer.status >= 200 && answer.status < 300 ? "OK" : "Test Status") + "\r\n";
    for (const auto& [name, value] : answer.headers) head += name + ": " + value + "\r\n";
    head += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\nConnection: close\r\n\r\n";
    return head;
  }

  static void respond(QTcpSocket* socket, const ScriptedAnswer& answer) {
    if (answer.kind == ScriptedAnswer::Kind::NeverAnswer) return;
    const QPointer<QTcpSocket> guarded(socket);
    if (answer.kind == ScriptedAnswer::Kind::Close) {
      QTimer::singleShot(answer.delay, socket, [guarded] { guarded->disconnectFromHost(); });
      return;
    }
    if (answer.kind == ScriptedAnswer::Kind::Endless) {
      const QByteArray filler(64 * 1024, ' ');
      QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [guarded, filler] {
        if (guarded && guarded->bytesToWrite() < filler.size()) guarded->write(filler);
      });
      socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n" + filler);
      return;
    }
    const int pieces = std::max(1, answer.pieces);
    const qsizetype size = (answer.body.size() + pieces - 1) / pieces;
    for (int i = 0; i < pieces; ++i) {
      const QByteArray piece = (i == 0 ? head_of(answer) : QByteArray()) + answer.body.mid(i * size, size);
      const bool close = i == pieces - 1 && !answer.keep_open;
      QTimer::singleShot(answer.delay + i * answer.interval, socket, [guarded, piece, close] {
        guarded->write(piece);
        guarded->flush();
        if (close) guarded->disconnectFromHost();
      });
    }
  }

  std::unique_ptr<QTcpServer> server_;
  QList<ScriptedAnswer> script_;
};

}  // namespace opsdesk::testing
