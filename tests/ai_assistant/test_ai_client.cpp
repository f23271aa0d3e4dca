// The chat-completion client over the network transport against local servers: the request on
// the wire, answers, failures, time-outs, TLS, proxies and the two requests built on it; and what
// the client makes of a transport's replies.
#include <QElapsedTimer>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>
#include <QTemporaryDir>
#include <QtTest>
#include <boost/json.hpp>
#include <functional>

#include "ai_assistant/chat_answer.h"
#include "ai_assistant/deepseek_client.h"
#include "ai_assistant/network_chat_transport.h"
#include "ai_printing.h"
#include "common/json_text.h"
#include "support/chat_server.h"
#include "support/failures.h"
#include "support/tunnel_proxy.h"

using namespace opsdesk;
using opsdesk::testing::ChatServer;
using opsdesk::testing::HttpHeaders;
using opsdesk::testing::error_of;
using opsdesk::testing::ScriptedAnswer;
using opsdesk::testing::TunnelProxy;
namespace json = boost::json;
using namespace std::chrono_literals;
using namespace Qt::Literals::StringLiterals;

Q_DECLARE_METATYPE(ScriptedAnswer)

namespace {

constexpr std::chrono::milliseconds kShortTimeout{400};
const QString kKey = QStringLiteral("sk-test");
const Project kProject{QStringLiteral("id-1"),
                       QStringLiteral("华东项目"),
                       QStringLiteral("无VPN"),
                       QStringLiteral("RIR13"),
                       QString(),
                       QString()};

// What `call` returns, or none (with the client's message in the log) when it fails.
template <typename Call>
auto result_of(Call call) -> std::optional<decltype(call())> {
  try {
    return call();
  } catch (const AIError& error) {
    qWarning("%s", qPrintable(error.message()));
    return std::nullopt;
  }
}

// The request body of a chat completion, spelt out; the system prompt as the JSON text of a string.
QByteArray expected_body(const QString& system_prompt, const QByteArray& user_message_json,
                         const QByteArray& temperature, const QByteArray& max_tokens) {
  const std::string system = json_compact_form(json::value(to_json_string(system_prompt)));
  return QByteArray("{\"model\":\"deepseek-v4-flash\",\"messages\":[{\"role\":\"system\",\"content\":") +
         QByteArray::fromStdString(system) + "},{\"role\":\"user\",\"content\":" + user_message_json +
         "}],\"response_format\":{\"type\":\"json_object\"},\"stream\":false,\"temperature\":" + temperature +
         ",\"max_tokens\":" + max_tokens + "}";
}

// A port on 127.0.0.1 where nothing listens.
quint16 closed_port() {
  QTcpServer server;
  server.listen(QHostAddress::LocalHost, 0);
  return server.serverPort();
}

// A self-signed certificate for 127.0.0.1 and the made-up host the proxy tests use, and its key, made with the openssl tool.
struct SelfSigned {
  QSslCertificate certificate;
  QSslConfiguration server_configuration;
};
std::optional<SelfSigned> make_self_signed(const QTemporaryDir& dir) {
  const QString key_file = dir.filePath(QStringLiteral("key.pem"));
  const QString certificate_file = dir.filePath(QStringLiteral("cert.pem"));
  QProcess openssl;
  openssl.start(
      QStringLiteral("openssl"),
      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
       QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
       QStringLiteral("-keyout"), key_file, QStringLiteral("-out"), certificate_file, QStringLiteral("-days"),
       QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
       QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1,DNS:opsdesk-proxy-test.invalid")});
  if (!openssl.waitForFinished(20000) || openssl.exitStatus() != QProcess::NormalExit ||
      openssl.exitCode() != 0)
    return std::nullopt;
  QFile key(key_file), certificate(certificate_file);
  if (!key.open(QIODevice::ReadOnly) || !certificate.open(QIODevice::ReadOnly)) return std::nullopt;
  SelfSigned result;
  result.certificate = QSslCertificate(certificate.readAll());
  result.server_configuration = QSslConfiguration::defaultConfiguration();
  result.server_configuration.setLocalCertificate(result.certificate);
  result.server_configuration.setPrivateKey(QSslKey(key.readAll(), QSsl::Ec));
  return result;
}

// Answers every request with one reply and records what it was given.
class ScriptedTransport : public ChatTransport {
 public:
  explicit ScriptedTransport(ChatReply reply) : reply_(std::move(reply)) {}

  ChatReply post(const QUrl& url, const QByteArray& api_key, const QByteArray& body) override {
    posts.append({url, api_key, body});
    return reply_;
  }

  struct Post {
    QUrl url;
    QByteArray api_key;
    QByteArray body;
  };
  QList<Post> posts;

 private:
  ChatReply reply_;
};

}  // namespace

class DeepSeekClientTest : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;
  std::optional<SelfSigned> self_signed_;

 private Q_SLOTS:
  void initTestCase() {
    // The machine's proxy settings must not send the test traffic elsewhere.
    for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "no_proxy", "HTTP_PROXY", "HTTPS_PROXY",
                             "ALL_PROXY", "NO_PROXY"})
      qunsetenv(name);
    // Only the HTTPS tests need it; they fail on their own when it is missing.
    self_signed_ = make_self_signed(dir_);
  }

  void request_on_the_wire() {
    ChatServer server;
    server.answer(
        ScriptedAnswer::chat("{\"log_date\": \" 2026-07-12 \", \"start_time\": \"23:50:00\", \"end_time\": "
                             "\"00:10:00\", \"explanation\": \"跨天\", \"x\": 1}"));
    server.answer(ScriptedAnswer::chat("{\"summary\": \"ok\"}"));
    NetworkChatTransport transport;
    DeepSeekClient client(server.base_url() + QStringLiteral("/v1///"), DEFAULT_AI_MODEL, kKey, transport);
    QCOMPARE(client.base_url, server.base_url() + QStringLiteral("/v1"));

    QCOMPARE(result_of([&] {
               return client.parse_log_time(QStringLiteral("昨天 23:50 到今天\t00:10"),
                                            QStringLiteral("2026-07-13"));
             }),
             (LogTimeResult{QStringLiteral("2026-07-12"), QStringLiteral("23:50:00"),
                            QStringLiteral("00:10:00"), QStringLiteral("跨天")}));
    AIResult expected;
    expected.summary = QStringLiteral("ok");
    QVERIFY(result_of([&] { return client.analyze_services(kProject, QStringLiteral("a.jar\nb.jar")); }) ==
            expected);

    QCOMPARE(server.requests.size(), 2);
    for (const auto& request : server.requests) {
      QCOMPARE(request.method, QByteArray("POST"));
      QCOMPARE(request.target, QByteArray("/v1/chat/completions"));
      QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
      QCOMPARE(request.header("Authorization"), QByteArray("Bearer sk-test"));
    }
    QCOMPARE(server.requests[0].body, expected_body(LOG_TIME_SYSTEM_PROMPT,
                                                    "\"当前日期：2026-07-13\\n用户描述：昨天 23:50 "
                                                    "到今天\\t00:10\\n请解析日志日期、开始时间、结束时间。\"",
                                                    "0", "1024"));
    QCOMPARE(server.requests[1].body,
             expected_body(SERVICE_ANALYSIS_SYSTEM_PROMPT,
                           "\"\\n请用 json 分析以下项目服务列表。\\n\\n项目名称：华东项目\\n项目 MDM "
                           "版本：RIR13\\n\\n原始输入：\\na.jar\\nb.jar\\n\"",
                           "0.1", "4096"));
  }

// clang-format off
  void answers_of_any_json_type_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("array") << 200 << QByteArray("[1, \"二\"]");
    QTest::newRow("text, 201") << 201 << QByteArray("\"text\"");
    QTest::newRow("object, 299, blanks around") << 299 << QByteArray(" \n{\"a\": null}\r\n");
  }
// clang-format on
  void answers_of_any_json_type() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    ChatServer server;
    server.answer(ScriptedAnswer::json(status, body));
    NetworkChatTransport transport;
    DeepSeekClient client(server.base_url(), DEFAULT_AI_MODEL, kKey, transport);
    QCOMPARE(result_of([&] {
               return client._post_json(QStringLiteral("/chat/completions"), json::object{{"a", 1}});
             }),
             json::parse(body.toStdString()));
    QCOMPARE(server.requests.front().body, QByteArray("{\"a\":1}"));
  }

// clang-format off
  void error_statuses_data() {
    QTest::addColumn<ScriptedAnswer>("answer");
    QTest::addColumn<QString>("message");
    const QByteArray unauthorized =
        "{\"error\":{\"message\":\"Authentication Fails, Your api key: ****test is "
        "invalid\",\"type\":\"authentication_error\"}}";
    QTest::newRow("401 with JSON")
        << ScriptedAnswer::respond(
               401, {{"Content-Type", "application/json"}, {"WWW-Authenticate", "Bearer"}}, unauthorized)
        << QStringLiteral("AI 接口请求失败：HTTP 401 ") + QString::fromUtf8(unauthorized);
    QTest::newRow("empty body") << ScriptedAnswer::json(500, "") << QStringLiteral("AI 接口请求失败：HTTP 500 ");
    QTest::newRow("body neither trimmed nor shortened")
        << ScriptedAnswer::json(429, " 请求过多\n" + QByteArray(3000, 'x') + "\n")
        << QStringLiteral("AI 接口请求失败：HTTP 429  请求过多\n") + QString(3000, QLatin1Char('x')) +
               QLatin1Char('\n');
    // One replacement character for each ill-formed sequence: a stray byte, a cut-off character,
    // an encoded surrogate (three stray bytes).
    QTest::newRow("not UTF-8") << ScriptedAnswer::json(
                                      402, "bad \xFF, cut \xE4\xB8, cut \xF0\x9F\x98x, \xED\xA0\x80 end")
                               << QStringLiteral(
                                      "AI 接口请求失败：HTTP 402 bad \uFFFD, cut \uFFFD, cut \uFFFDx, "
                                      "\uFFFD\uFFFD\uFFFD end");
    QTest::newRow("HTML") << ScriptedAnswer::respond(502, {{"Content-Type", "text/html"}},
                                                     "<h1>网关错误</h1>")
                          << QStringLiteral("AI 接口请求失败：HTTP 502 <h1>网关错误</h1>");
    QTest::newRow("redirect not followed") << ScriptedAnswer::respond(307, {{"Location", "/elsewhere"}}, "moved") << QStringLiteral("AI 接口请求失败：HTTP 307 moved");
    // Whatever the status (a challenge for credentials included), the answer is reported by its
    // status and body.
    const std::pair<const char*, QByteArray> bodies[] = {
        {"JSON", "{\"error\":{\"message\":\"Model Not Exist\"}}"}, {"empty", ""}, {"not UTF-8", "x\xFFy"}};
    for (const int status : {400, 401, 403, 407, 418, 429, 500, 503}) {
      HttpHeaders headers{{"Content-Type", "application/json"}};
      if (status == 401) headers.emplaceBack("WWW-Authenticate", "Basic realm=\"api\"");
      if (status == 407) headers.emplaceBack("Proxy-Authenticate", "Basic realm=\"proxy\"");
      for (const auto& [name, body] : bodies)
        QTest::addRow("%d, %s", status, name)
            << ScriptedAnswer::respond(status, headers, body)
            << QStringLiteral("AI 接口请求失败：HTTP %1 %2").arg(status).arg(chat::decode_utf8_lossy(body));
    }
  }
// clang-format on
  void error_statuses() {
    QFETCH(ScriptedAnswer, answer);
    QFETCH(QString, message);
    ChatServer server;
    server.answer(answer);
    NetworkChatTransport transport;
    DeepSeekClient client(server.base_url(), DEFAULT_AI_MODEL, kKey, transport);
    QCOMPARE(error_of([&] { client._post_json(QStringLiteral("/chat/completions"), {}); }), message);
    QCOMPARE(server.requests.size(), 1);  // one attempt, nothing retried or followed
  }

// clang-format off
  void success_without_json_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("reason");
    QTest::newRow("HTML") << QByteArray("<html><body>维护中</body></html>") << QStringLiteral("语法错误（第 1 行第 1 列）");
    QTest::newRow("empty") << QByteArray() << QStringLiteral("JSON 内容不完整（第 1 行第 1 列）");
    QTest::newRow("two values") << QByteArray("{}\n{}") << QStringLiteral("JSON 值之后还有多余内容（第 2 行第 1 列）");
    QTest::newRow("not UTF-8") << QByteArray("{\"a\": \"\xC0\xAF\"}") << QStringLiteral("内容不是有效的 UTF-8 编码");
  }
// clang-format on
  void success_without_json() {
    QFETCH(QByteArray, body);
    QFETCH(QString, reason);
    ChatServer server;
    server.answer(ScriptedAnswer::respond(200, {{"Content-Type", "text/html"}}, body));
    NetworkChatTransport transport;
    DeepSeekClient client(server.base_url(), DEFAULT_AI_MODEL, kKey, transport);
    QCOMPARE(error_of([&] { client._post_json(QStringLiteral("/chat/completions"), {}); }),
             QStringLiteral("AI 接口返回非 JSON 内容：") + reason);
  }

  // Whatever the status, the transport hands it over with the body; only a 2xx answer is read.
// clang-format off
  void replies_of_the_transport_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("message");  // empty: the answer is the body's JSON
    QTest::newRow("503") << 503 << QByteArray("busy") << QStringLiteral("AI 接口请求失败：HTTP 503 busy");
    QTest::newRow("300, JSON body") << 300 << QByteArray("{}") << QStringLiteral("AI 接口请求失败：HTTP 300 {}");
    QTest::newRow("199, JSON body") << 199 << QByteArray("{}") << QStringLiteral("AI 接口请求失败：HTTP 199 {}");
    QTest::newRow("200") << 200 << QByteArray("{}") << QString();
  }
// clang-format on
  void replies_of_the_transport() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, message);
    ScriptedTransport transport(ChatReply{status, body});
    DeepSeekClient client(QStringLiteral("http://127.0.0.1:9/v1//"), DEFAULT_AI_MODEL, kKey, transport);
    const json::object payload{{"a", 1}, {"b", "二 \""}};
    if (message.isEmpty())
      QCOMPARE(result_of([&] { return client._post_json(QStringLiteral("/chat/completions"), payload); }),
               json::value(json::object()));
    else
      QCOMPARE(error_of([&] { client._post_json(QStringLiteral("/chat/completions"), payload); }), message);

    QCOMPARE(transport.posts.size(), 1);
    QCOMPARE(transport.posts.front().url, QUrl(QStringLiteral("http://127.0.0.1:9/v1/chat/completions")));
    QCOMPARE(transport.posts.front().api_key, QByteArray("sk-test"));
    QCOMPARE(transport.posts.front().body, QByteArray("{\"a\":1,\"b\":\"二 \\\"\"}"));
  }

  // Half a surrogate pair escaped on its own is well-formed JSON: it reads as U+FFFD, in the
  // answer as in the model's content; whole pairs and escaped backslashes stay as they are.
  void lone_surrogate_escapes() {
    const QByteArray content = R"({\"summary\": \"a\\ud800b\\udc00c\\ud83d\\ude00\\\\ud800\"})";
    ScriptedTransport transport(
        ChatReply{200, QByteArray(R"({"x": "\udbff", "choices": [{"message": {"content": ")") + content + "\"}}]}"});
    DeepSeekClient client(QStringLiteral("http://127.0.0.1:9"), DEFAULT_AI_MODEL, kKey, transport);
    QCOMPARE(result_of([&] { return client.analyze_services(kProject, QStringLiteral("a.jar")); })->summary,
             QStringLiteral("a\uFFFDb\uFFFDc\U0001F600\\ud800"));
  }

// clang-format off
  void not_an_http_address_data() {
    QTest::addColumn<QString>("base_url");
    QTest::addColumn<QString>("shown");  // the address in the message; empty: as given
    QTest::newRow("no scheme") << QStringLiteral("127.0.0.1:%1") << QString();
    QTest::newRow("other scheme") << QStringLiteral("ftp://127.0.0.1:%1") << QString();
    QTest::newRow("no host") << QStringLiteral("http://:%1") << QString();
    QTest::newRow("bad port") << QStringLiteral("http://127.0.0.1:%1999999") << QString();
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("user info not shown") << QStringLiteral("ftp://user:sk-test@127.0.0.1:%1/v1") << QStringLiteral("ftp://127.0.0.1:%1/v1");
    QTest::newRow("user info without scheme not shown") << QStringLiteral("user:p@ss@127.0.0.1:%1") << QStringLiteral("127.0.0.1:%1");
  }
// clang-format on
  void not_an_http_address() {
    QFETCH(QString, base_url);
    QFETCH(QString, shown);
    ChatServer server;
    const QString address = base_url.isEmpty() ? base_url : base_url.arg(server.port());
    NetworkChatTransport transport;
    DeepSeekClient client(address, DEFAULT_AI_MODEL, kKey, transport);
    QCOMPARE(error_of([&] { client._post_json(QStringLiteral("/chat/completions"), {}); }),
             QStringLiteral("AI 接口连接失败：接口地址「%1」不是以 http:// 或 https:// 开头的完整地址")
                 .arg(shown.isEmpty() ? address : shown.arg(server.port())));
    QCOMPARE(server.connections, 0);
  }

// clang-format off
  void key_that_cannot_be_sent_data() {
    QTest::addColumn<QString>("key");
    QTest::newRow("line break") << QStringLiteral("sk-1\r\nX-Other: 1");
    QTest::newRow("not ASCII") << QStringLiteral("sk-密钥");
  }
// clang-format on
  void key_that_cannot_be_sent() {
    QFETCH(QString, key);
    ChatServer server;
    NetworkChatTransport transport;
    DeepSeekClient client(server.base_url(), DEFAULT_AI_MODEL, key, transport);
    QCOMPARE(error_of([&] { client._post_json(QStringLiteral("/chat/completions"), {}); }),
             QStringLiteral("API Key 中含有不能放入请求头的字符，请检查 API Key。"));
    QCOMPARE(server.connections, 0);
  }

// clang-format off
  void connection_failures_data() {
    QTest::addColumn<QString>("base_url");  // %1: the test server's port
    QTest::addColumn<ScriptedAnswer>("answer");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<int>("requests");  // what the server saw: never more than one
    const QString test_server = QStringLiteral("http://127.0.0.1:%1");
    QTest::newRow("refused") << QStringLiteral("http://127.0.0.1:%1").arg(closed_port()) << ScriptedAnswer() << QStringLiteral("连接被拒绝") << 0;
    QTest::newRow("name does not resolve") << QStringLiteral("https://opsdesk-test.invalid") << ScriptedAnswer() << QStringLiteral("找不到服务器 opsdesk-test.invalid") << 0;
    QTest::newRow("closed after the request, not sent again") << test_server << ScriptedAnswer::close() << QStringLiteral("连接在收到回答之前中断") << 1;
    QTest::newRow("no HTTP answer, not sent again") << test_server << ScriptedAnswer::raw("hello\r\n\r\n") << QStringLiteral("连接在收到回答之前中断") << 1;
    QTest::newRow("closed while the answer is read") << test_server << ScriptedAnswer::raw("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"choices\":") << QStringLiteral("连接在回答传完之前中断") << 1;
    QTest::newRow("chunked answer cut short") << test_server << ScriptedAnswer::raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\n{\"a\":") << QStringLiteral("连接在回答传完之前中断") << 1;
  }
// clang-format on
  void connection_failures() {
    QFETCH(QString, base_url);
    QFETCH(ScriptedAnswer, answer);
    QFETCH(QString, reason);
    QFETCH(int, requests);
    ChatServer server;
    server.answer(answer);
    server.answer(ScriptedAnswer::json(200, "{}"));  // for a second attempt, which must not come
    NetworkChatTransport transport;
    DeepSeekClient client(base_url.contains(QLatin1String("%1")) ? base_url.arg(server.port()) : base_url,
                          DEFAULT_AI_MODEL, kKey, transport);
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(error_of([&] { client._post_json(QStringLiteral("/chat/completions"), {}); }),
             QStringLiteral("AI 接口连接失败：") + reason);
    QVERIFY(clock.elapsed() < 5000);
    QTest::qWait(50);
    QCOMPARE(server.requests.size(), requests);
  }

// clang-format off
  void time_outs_data() {
    QTest::addColumn<bool>("tls");
    QTest::addColumn<ScriptedAnswer>("answer");  // for a plain server
    QTest::addColumn<QString>("message");
    QTest::newRow("request taken, no answer") << false << ScriptedAnswer::never() << QStringLiteral("AI 接口请求超时。");
    QTest::newRow("headers, then the body stops") << false << ScriptedAnswer::raw("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"choi").held() << QStringLiteral("AI 接口请求超时。");
    QTest::newRow("TLS handshake never completes") << true << ScriptedAnswer() << QStringLiteral("AI 接口连接失败：连接超时，0.4 秒内未能连上服务器并发出请求");
  }
// clang-format on
  void time_outs() {
    QFETCH(bool, tls);
    QFETCH(ScriptedAnswer, answer);
    QFETCH(QString, message);
    ChatServer server;
    QTcpServer silent;  // accepts connections and never says a word
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    server.answer(answer);
    const QString base_url =
        tls ? QStringLiteral("https://127.0.0.1:%1").arg(silent.serverPort()) : server.base_url();
    NetworkChatTransport transport(kShortTimeout);
    DeepSeekClient client(base_url, DEFAULT_AI_MODEL, kKey, transport);
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(error_of([&] { client._post_json(QStringLiteral("/chat/completions"), {}); }), message);
    // Never before the time-out, however the timers of the moment line up.
    QVERIFY2(clock.elapsed() >= kShortTimeout.count() && clock.elapsed() < 3000,
             qPrintable(QString::number(clock.elapsed())));
  }

// clang-format off
  void slow_answer_within_each_wait_data() {
    QTest::addColumn<ScriptedAnswer>("answer");
    QTest::addColumn<QString>("message");  // empty: the answer's JSON arrives
    const QByteArray body = "{\"choices\": [], \"padding\": \"0123456789\"}";
    QTest::newRow("body trickled") << ScriptedAnswer::json(200, body).delayed(250ms).trickled(6, 150ms) << QString();
    QTest::newRow("head trickled") << ScriptedAnswer::raw("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body).trickled(12, 150ms) << QString();
    QTest::newRow("401 body trickled") << ScriptedAnswer::respond(401, {{"WWW-Authenticate", "Basic realm=\"api\""}}, body).trickled(8, 150ms) << QStringLiteral("AI 接口请求失败：HTTP 401 ") + QString::fromUtf8(body);
  }
// clang-format on
  // Each wait is bounded, not the exchange: an answer that keeps trickling in, head or body,
  // takes longer than the time-out and still arrives.
  void slow_answer_within_each_wait() {
    QFETCH(ScriptedAnswer, answer);
    QFETCH(QString, message);
    ChatServer server;
    server.answer(answer);
    NetworkChatTransport transport(kShortTimeout);
    DeepSeekClient client(server.base_url(), DEFAULT_AI_MODEL, kKey, transport);
    QElapsedTimer clock;
    clock.start();
    if (message.isEmpty())
      QCOMPARE(result_of([&] { return client._post_json(QStringLiteral("/chat/completions"), {}); }),
               json::parse("{\"choices\": [], \"padding\": \"0123456789\"}"));
    else
      QCOMPARE(error_of([&] { client._post_json(QStringLiteral("/chat/completions"), {}); }), message);
    QVERIFY(clock.elapsed() > 2 * kShortTimeout.count());
    QCOMPARE(server.requests.size(), 1);
  }

  // The time-out bounds sending in the same way: a large listing that the server takes in slowly,
  // a piece every 100 ms, takes longer than the time-out in all and still goes through. The
  // time-out leaves room for the server to drain what the buffers hold after the last piece
  // (up to two of its pieces) even on a busy machine.
  void slow_upload_within_each_wait() {
    constexpr std::chrono::milliseconds timeout{800};
    ChatServer server;
    server.read_pace = ChatServer::ReadPace{512 * 1024, 100ms};
    server.answer(ScriptedAnswer::chat("{}"));
    QString listing;  // about 16 MB
    for (int i = 0; i < 480000; ++i) listing += QStringLiteral("/home/mdm/lib/service-%1.jar\n").arg(i, 6);
    NetworkChatTransport transport(timeout);
    DeepSeekClient client(server.base_url(), DEFAULT_AI_MODEL, kKey, transport);
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(result_of([&] { return client.analyze_services(kProject, listing); }), AIResult());
    QVERIFY2(clock.elapsed() > 3 * timeout.count(), qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(server.requests.size(), 1);
    QVERIFY(server.requests.front().body.size() > listing.size());
  }

  void untrusted_certificate_is_refused() {
    QVERIFY2(self_signed_, "the openssl command could not make the test certificate");
    ChatServer server(self_signed_->server_configuration);
    server.answer(ScriptedAnswer::chat("{}"));
    NetworkChatTransport transport(5000ms);
    DeepSeekClient client(server.base_url(), DEFAULT_AI_MODEL, kKey, transport);
    const QString message = error_of([&] { client._post_json(QStringLiteral("/chat/completions"), {}); });
    QCOMPARE(message, QStringLiteral("AI 接口连接失败：TLS 握手失败，服务器证书未通过校验：证书是自签名的，不受信任"));
    QCOMPARE(server.requests.size(), 0);
  }

  // The same server is accepted once its certificate is among the trusted roots.
  void trusted_certificate_is_accepted() {
    QVERIFY2(self_signed_, "the openssl command could not make the test certificate");
    const QSslConfiguration original = QSslConfiguration::defaultConfiguration();
    const auto restore = qScopeGuard([&] { QSslConfiguration::setDefaultConfiguration(original); });
    QSslConfiguration trusting = original;
    trusting.addCaCertificate(self_signed_->certificate);
    QSslConfiguration::setDefaultConfiguration(trusting);

    ChatServer server(self_signed_->server_configuration);
    server.answer(ScriptedAnswer::chat("{\"log_date\": \"2026-07-13\"}"));
    NetworkChatTransport transport(5000ms);
    DeepSeekClient client(server.base_url(), DEFAULT_AI_MODEL, kKey, transport);
    QCOMPARE(result_of(
                 [&] { return client.parse_log_time(QStringLiteral("今天"), QStringLiteral("2026-07-13")); }),
             (LogTimeResult{QStringLiteral("2026-07-13"), QString(), QString(), QString()}));
    QCOMPARE(server.requests.size(), 1);
    QCOMPARE(server.requests.front().header("Authorization"), QByteArray("Bearer sk-test"));
  }

// clang-format off
  void preconditions_send_nothing_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("recognition_message");
    QTest::addColumn<QString>("log_time_message");
    const QString no_key = QStringLiteral("请先配置 DeepSeek API Key。");
    QTest::newRow("no key, no input") << "" << "" << no_key << no_key;
    QTest::newRow("no key") << "" << "a.jar" << no_key << no_key;
    QTest::newRow("blank input") << "k" << " \n\t\u3000\r\n" << QStringLiteral("请先粘贴服务器 jar 列表或目录列表。") << QStringLiteral("请先输入日志截取时间描述。");
  }
// clang-format on
  void preconditions_send_nothing() {
    QFETCH(QString, key);
    QFETCH(QString, input);
    QFETCH(QString, recognition_message);
    QFETCH(QString, log_time_message);
    ChatServer server;
    NetworkChatTransport transport;
    DeepSeekClient client(server.base_url(), DEFAULT_AI_MODEL, key, transport);
    QCOMPARE(error_of([&] { client.analyze_services(kProject, input); }), recognition_message);
    QCOMPARE(error_of([&] { client.parse_log_time(input, QStringLiteral("2026-07-13")); }), log_time_message);
    QTest::qWait(20);
    QCOMPARE(server.connections, 0);
  }

// clang-format off
  void malformed_answers_data() {
    QTest::addColumn<QByteArray>("answer");  // the whole answer body
    QTest::addColumn<QString>("recognition_message");
    const QString no_content = QStringLiteral("AI 返回格式异常，未找到 message.content。");
    const QString not_object = QStringLiteral("AI 返回 JSON 格式错误，应为对象。");
    const auto chat = [](const char* content) { return ScriptedAnswer::chat(content).body; };
    QTest::newRow("answer is an array") << QByteArray("[]") << no_content;
    QTest::newRow("no choices") << QByteArray("{\"id\": \"x\"}") << no_content;
    QTest::newRow("empty choices") << QByteArray("{\"choices\": []}") << no_content;
    QTest::newRow("choice not an object") << QByteArray("{\"choices\": [\"x\"]}") << no_content;
    QTest::newRow("message not an object") << QByteArray("{\"choices\": [{\"message\": \"{}\"}]}") << no_content;
    QTest::newRow("content null") << QByteArray("{\"choices\": [{\"message\": {\"content\": null}}]}") << no_content;
    QTest::newRow("content an object") << QByteArray("{\"choices\": [{\"message\": {\"content\": {\"summary\": \"x\"}}}]}") << no_content;
    QTest::newRow("content empty") << chat("") << QStringLiteral("AI 未返回有效 JSON：JSON 内容不完整（第 1 行第 1 列）");
    QTest::newRow("content in a Markdown fence") << chat("```json\n{}\n```") << QStringLiteral("AI 未返回有效 JSON：语法错误（第 1 行第 1 列）");
    QTest::newRow("content cut short") << chat("{\"summary\": \"识别") << QStringLiteral("AI 未返回有效 JSON：JSON 内容不完整（第 1 行第 16 列）");
    QTest::newRow("content an array") << chat("[]") << not_object;
    QTest::newRow("content a text") << chat("\"{}\"") << not_object;
  }
// clang-format on
  // Recognition tells the faults apart; log time parsing has one message for all of them.
  void malformed_answers() {
    QFETCH(QByteArray, answer);
    QFETCH(QString, recognition_message);
    ChatServer server;
    server.answer(ScriptedAnswer::json(200, answer));
    server.answer(ScriptedAnswer::json(200, answer));
    NetworkChatTransport transport;
    DeepSeekClient client(server.base_url(), DEFAULT_AI_MODEL, kKey, transport);
    QCOMPARE(error_of([&] { client.analyze_services(kProject, QStringLiteral("a.jar")); }),
             recognition_message);
    QCOMPARE(
        error_of([&] { client.parse_log_time(QStringLiteral("今天 10 点"), QStringLiteral("2026-07-13")); }),
        QStringLiteral("AI 未返回有效日志时间 JSON。"));
  }

  void failures_of_the_exchange_pass_on() {
    ChatServer server;
    server.answer(ScriptedAnswer::json(401, "{}"));
    server.answer(ScriptedAnswer::json(200, "<html>"));
    NetworkChatTransport transport;
    DeepSeekClient client(server.base_url(), DEFAULT_AI_MODEL, kKey, transport);
    QCOMPARE(error_of([&] { client.analyze_services(kProject, QStringLiteral("a.jar")); }),
             QStringLiteral("AI 接口请求失败：HTTP 401 {}"));
    QCOMPARE(error_of([&] { client.parse_log_time(QStringLiteral("今天"), QStringLiteral("2026-07-13")); }),
             QStringLiteral("AI 接口返回非 JSON 内容：语法错误（第 1 行第 1 列）"));
  }

  // A request that the server never takes in is still being sent when the wait runs out: the
  // service was not asked, so this is a connection failure.
  void upload_never_read() {
    ChatServer server;
    server.read_pace = ChatServer::ReadPace{64 * 1024, std::chrono::hours(1)};
    NetworkChatTransport transport(kShortTimeout);
    DeepSeekClient client(server.base_url(), DEFAULT_AI_MODEL, kKey, transport);
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(error_of([&] { client.analyze_services(kProject, QString(4 * 1024 * 1024, QLatin1Char('x'))); }),
             QStringLiteral("AI 接口连接失败：连接超时，0.4 秒内未能连上服务器并发出请求"));
    QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(server.requests.size(), 0);
  }

// clang-format off
  void answer_over_the_cap_data() {
    QTest::addColumn<ScriptedAnswer>("answer");
    QTest::newRow("endless body") << ScriptedAnswer::endless();
    QTest::newRow("length announced") << ScriptedAnswer::raw("HTTP/1.1 200 OK\r\nContent-Length: 8388609\r\n\r\n{").held();
    QTest::newRow("endless chunks") << ScriptedAnswer::raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n800000\r\n" + QByteArray(0x800000, ' ') + "\r\n1\r\n ").held();
    QTest::newRow("inflates beyond it") << ScriptedAnswer::respond(200, {{"Content-Encoding", "deflate"}}, qCompress(QByteArray(9 * 1024 * 1024, ' ')).sliced(4));
  }
// clang-format on
  // No answer is taken in without bound, however it is framed.
  void answer_over_the_cap() {
    QFETCH(ScriptedAnswer, answer);
    ChatServer server;
    server.answer(answer);
    NetworkChatTransport transport(5000ms);
    DeepSeekClient client(server.base_url(), DEFAULT_AI_MODEL, kKey, transport);
    QCOMPARE(error_of([&] { client.analyze_services(kProject, QStringLiteral("a.jar")); }),
             QStringLiteral("AI 接口返回的内容过大（超过 8 MB），已停止接收。"));
    QCOMPARE(server.requests.size(), 1);
  }

// clang-format off
  void answer_framing_and_coding_data() {
    QTest::addColumn<QByteArray>("answer");  // the whole answer on the wire
    QTest::addColumn<QString>("message");    // empty: the answer is {"a": 1}
    const QByteArray ok = "HTTP/1.1 200 OK\r\n";
    QTest::newRow("chunked, with extensions and trailers") << ok + "Transfer-Encoding: chunked\r\n\r\n3\r\n{\"a\r\n5;x=1\r\n\": 1}\r\n0\r\nX-Trailer: 1\r\n\r\n" << QString();
    QTest::newRow("up to the end of the connection") << ok + "Content-Type: application/json\r\n\r\n{\"a\": 1}" << QString();
    QTest::newRow("after an interim answer") << QByteArray("HTTP/1.1 100 Continue\r\n\r\n") + ok + "Content-Length: 8\r\n\r\n{\"a\": 1}" << QString();
    QTest::newRow("deflate") << ok + "Content-Encoding: deflate\r\n\r\n" + qCompress("{\"a\": 1}").sliced(4) << QString();
    QTest::newRow("bad gzip") << ok + "Content-Encoding: gzip\r\nContent-Length: 8\r\n\r\n{\"a\": 1}" << QStringLiteral("AI 接口返回的内容无法解压（gzip 数据有误）。");
    QTest::newRow("bad gzip on an error status") << QByteArray("HTTP/1.1 500 Oops\r\nContent-Encoding: gzip\r\n\r\noops") << QStringLiteral("AI 接口返回的内容无法解压（gzip 数据有误）。");
    QTest::newRow("unknown coding") << ok + "Content-Encoding: br\r\n\r\n{\"a\": 1}" << QStringLiteral("AI 接口返回的内容采用了无法识别的压缩方式（br）。");
    QTest::newRow("conflicting lengths") << ok + "Content-Length: 8\r\nContent-Length: 9\r\n\r\n{\"a\": 1}" << QStringLiteral("AI 接口连接失败：服务器的回答长度（Content-Length）无效");
  }
// clang-format on
  void answer_framing_and_coding() {
    QFETCH(QByteArray, answer);
    QFETCH(QString, message);
    ChatServer server;
    server.answer(ScriptedAnswer::raw(answer));
    NetworkChatTransport transport(5000ms);
    DeepSeekClient client(server.base_url(), DEFAULT_AI_MODEL, kKey, transport);
    if (message.isEmpty())
      QCOMPARE(result_of([&] { return client._post_json(QStringLiteral("/chat/completions"), {}); }),
               json::parse("{\"a\": 1}"));
    else
      QCOMPARE(error_of([&] { client._post_json(QStringLiteral("/chat/completions"), {}); }), message);
    QCOMPARE(server.requests.size(), 1);
  }

  // User name and password in the address are neither sent nor shown; a Basic challenge is an
  // answer like any other.
  void user_info_in_the_address() {
    ChatServer server;
    server.answer(ScriptedAnswer::respond(401, {{"WWW-Authenticate", "Basic realm=\"api\""}},
                                          "password pass-word-1 is wrong"));
    NetworkChatTransport transport(5000ms);
    DeepSeekClient client(QStringLiteral("http://user:pass-word-1@127.0.0.1:%1/v1").arg(server.port()),
                          DEFAULT_AI_MODEL, kKey, transport);
    QCOMPARE(error_of([&] { client._post_json(QStringLiteral("/chat/completions"), {}); }),
             QStringLiteral("AI 接口请求失败：HTTP 401 password **** is wrong"));
    QCOMPARE(server.requests.size(), 1);
    QCOMPARE(server.requests.front().header("Authorization"), QByteArray("Bearer sk-test"));
    QCOMPARE(server.requests.front().target, QByteArray("/v1/chat/completions"));
  }

// clang-format off
  void key_is_masked_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("shown");
    QTest::newRow("echoed headers") << QByteArray("{\"headers\": {\"Authorization\": \"Bearer sk-0123/456789+abc\"}}") << QStringLiteral("{\"headers\": {\"Authorization\": \"Bearer sk-****\"}}");
    QTest::newRow("twice, percent-encoded") << QByteArray("key=sk-0123%2F456789%2Babc, again sk-0123/456789+abc") << QStringLiteral("key=sk-****, again sk-****");
  }
// clang-format on
  void key_is_masked() {
    QFETCH(QByteArray, body);
    QFETCH(QString, shown);
    ChatServer server;
    server.answer(ScriptedAnswer::json(401, body));
    NetworkChatTransport transport(5000ms);
    DeepSeekClient client(server.base_url(), DEFAULT_AI_MODEL, QStringLiteral("sk-0123/456789+abc"), transport);
    QCOMPARE(error_of([&] { client._post_json(QStringLiteral("/chat/completions"), {}); }),
             QStringLiteral("AI 接口请求失败：HTTP 401 ") + shown);
    QCOMPARE(server.requests.size(), 1);
  }

// clang-format off
  void exempt_from_proxy_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QByteArray>("no_proxy");
    QTest::addColumn<bool>("exempt");
    QTest::newRow("loopback IPv4") << "http://127.0.0.1:8080/v1" << QByteArray() << true;
    QTest::newRow("loopback, other address") << "http://127.1.2.3/v1" << QByteArray() << true;
    QTest::newRow("loopback IPv6") << "https://[::1]:8443/v1" << QByteArray() << true;
    QTest::newRow("localhost") << "http://LocalHost/v1" << QByteArray() << true;
    QTest::newRow("nothing listed") << "https://api.example.com" << QByteArray() << false;
    QTest::newRow("star") << "https://api.example.com" << QByteArray("*") << true;
    QTest::newRow("host name") << "https://api.example.com" << QByteArray("other.org, API.example.com") << true;
    QTest::newRow("domain suffix") << "https://api.example.com" << QByteArray("example.com") << true;
    QTest::newRow("domain suffix with dot") << "https://api.example.com" << QByteArray(".example.com") << true;
    QTest::newRow("domain suffix with star") << "https://api.example.com" << QByteArray("*.example.com") << true;
    QTest::newRow("not a suffix at a dot") << "https://myexample.com" << QByteArray("example.com") << false;
    QTest::newRow("port matches") << "https://api.example.com" << QByteArray("api.example.com:443") << true;
    QTest::newRow("port differs") << "https://api.example.com" << QByteArray("api.example.com:8443") << false;
    QTest::newRow("IPv4 literal") << "http://10.1.2.3:8000" << QByteArray("10.1.2.3") << true;
    QTest::newRow("IPv4 subnet") << "http://10.1.2.3:8000" << QByteArray("192.168.0.0/16 10.0.0.0/8") << true;
    QTest::newRow("IPv6 literal") << "http://[fd00::1]:8000" << QByteArray("fd00:0::1") << true;
    QTest::newRow("IPv6 in brackets with port") << "http://[fd00::1]:8000" << QByteArray("[fd00::1]:8000") << true;
    QTest::newRow("IPv6 other address") << "http://[fd00::2]:8000" << QByteArray("fd00::1") << false;
    QTest::newRow("address entry, named host") << "http://gateway.lan" << QByteArray("10.1.2.3") << false;
  }
// clang-format on
  void exempt_from_proxy() {
    QFETCH(QString, url);
    QFETCH(QByteArray, no_proxy);
    QFETCH(bool, exempt);
    QCOMPARE(opsdesk::exempt_from_proxy(QUrl(url), no_proxy), exempt);
  }

// clang-format off
  void proxy_routes_data() {
    QTest::addColumn<QString>("variables");  // name=value;...; %1: the proxy's port, %2: a closed port
    QTest::addColumn<QString>("base_url");   // %1: the service's port
    QTest::addColumn<ScriptedAnswer>("proxy_answer");
    QTest::addColumn<QString>("message");    // empty: the service's answer arrives
    QTest::addColumn<int>("proxy_requests");
    QTest::addColumn<int>("service_requests");
    const QString service = QStringLiteral("http://127.0.0.1:%1/v1");
    const QString remote = QStringLiteral("http://opsdesk-proxy-test.invalid/v1");
    QTest::newRow("loopback never through the proxy") << "http_proxy=http://127.0.0.1:%1;all_proxy=http://127.0.0.1:%1" << service << ScriptedAnswer() << QString() << 0 << 1;
    QTest::newRow("no_proxy=*") << "http_proxy=http://127.0.0.1:%1;no_proxy=*" << remote << ScriptedAnswer() << QStringLiteral("AI 接口连接失败：找不到服务器 opsdesk-proxy-test.invalid") << 0 << 0;
    QTest::newRow("NO_PROXY suffix") << "http_proxy=http://127.0.0.1:%1;NO_PROXY=.invalid" << remote << ScriptedAnswer() << QStringLiteral("AI 接口连接失败：找不到服务器 opsdesk-proxy-test.invalid") << 0 << 0;
    QTest::newRow("proxy answers 407 itself") << "http_proxy=http://127.0.0.1:%1" << remote << ScriptedAnswer::respond(407, {{"Proxy-Authenticate", "Basic"}}, "who are you") << QStringLiteral("AI 接口请求失败：HTTP 407 who are you") << 1 << 0;
    QTest::newRow("proxy refuses the connection") << "http_proxy=http://127.0.0.1:%2" << remote << ScriptedAnswer() << QStringLiteral("AI 接口连接失败：代理服务器 127.0.0.1:%2 连接失败：连接被拒绝") << 0 << 0;
    QTest::newRow("CONNECT refused") << "https_proxy=http://127.0.0.1:%1" << "https://opsdesk-proxy-test.invalid/v1" << ScriptedAnswer::respond(403, {}, "denied") << QStringLiteral("AI 接口连接失败：代理服务器 127.0.0.1:%1 拒绝转接到 opsdesk-proxy-test.invalid:443 的连接（HTTP 403）") << 1 << 0;
    QTest::newRow("CONNECT needs credentials") << "https_proxy=http://127.0.0.1:%1" << "https://opsdesk-proxy-test.invalid:8443" << ScriptedAnswer::respond(407, {{"Proxy-Authenticate", "Basic"}}, "") << QStringLiteral("AI 接口连接失败：代理服务器 127.0.0.1:%1 要求身份验证（HTTP 407）") << 1 << 0;
  }
// clang-format on
  void proxy_routes() {
    QFETCH(QString, variables);
    QFETCH(QString, base_url);
    QFETCH(ScriptedAnswer, proxy_answer);
    QFETCH(QString, message);
    QFETCH(int, proxy_requests);
    QFETCH(int, service_requests);
    ChatServer proxy, service;
    proxy.answer(proxy_answer);
    service.answer(ScriptedAnswer::json(200, "{}"));
    const quint16 closed = closed_port();
    const auto fill = [&](QString text) {
      return text.replace(QLatin1String("%1"), QString::number(proxy.port()))
          .replace(QLatin1String("%2"), QString::number(closed));
    };
    QList<QByteArray> names;
    const auto restore = qScopeGuard([&names] {
      for (const QByteArray& name : names) qunsetenv(name.constData());
    });
    for (const QString& variable : variables.split(QLatin1Char(';'))) {
      const qsizetype equals = variable.indexOf(QLatin1Char('='));
      names.append(variable.left(equals).toLatin1());
      qputenv(names.back().constData(), fill(variable.sliced(equals + 1)).toUtf8());
    }
    NetworkChatTransport transport(5000ms);
    DeepSeekClient client(base_url.contains(QLatin1String("%1")) ? base_url.arg(service.port()) : base_url,
                          DEFAULT_AI_MODEL, kKey, transport);
    QCOMPARE(error_of([&] { client._post_json(QStringLiteral("/chat/completions"), {}); }),
             message.isEmpty() ? QStringLiteral("<no error>") : fill(message));
    QCOMPARE(proxy.requests.size(), proxy_requests);
    QCOMPARE(service.requests.size(), service_requests);
    for (const auto& request : proxy.requests)
      if (request.method == "CONNECT") {
        QVERIFY(request.target.startsWith("opsdesk-proxy-test.invalid:"));
        QVERIFY(!request.header("Authorization"));  // the key only inside the tunnel
      }
  }

  // The key goes unencrypted to another machine only once the user agreed, asked once for each
  // address; loopback and HTTPS addresses are not asked about.
  void plain_key_needs_consent() {
    ChatServer proxy, local;
    for (int i = 0; i < 2; ++i) proxy.answer(ScriptedAnswer::json(200, "{}"));
    local.answer(ScriptedAnswer::json(200, "{}"));
    qputenv("http_proxy", QStringLiteral("http://127.0.0.1:%1").arg(proxy.port()).toUtf8());
    const auto restore = qScopeGuard([] { qunsetenv("http_proxy"); });
    QList<QUrl> asked;
    QList<bool> answers{false, true};
    NetworkChatTransport transport(5000ms);
    transport.set_plain_key_consent([&](const QUrl& url) {
      asked.append(url);
      return answers.takeFirst();
    });
    DeepSeekClient remote(QStringLiteral("http://user:pw@opsdesk-proxy-test.invalid:8080/v1"), DEFAULT_AI_MODEL,
                          kKey, transport);
    QCOMPARE(error_of([&] { remote._post_json(QStringLiteral("/chat/completions"), {}); }),
             QStringLiteral("已取消：API Key 不会以明文发送。"));
    QCOMPARE(proxy.connections, 0);
    for (int i = 0; i < 2; ++i)
      QCOMPARE(error_of([&] { remote._post_json(QStringLiteral("/chat/completions"), {}); }),
               QStringLiteral("<no error>"));
    DeepSeekClient loopback(local.base_url(), DEFAULT_AI_MODEL, kKey, transport);
    QCOMPARE(error_of([&] { loopback._post_json(QStringLiteral("/chat/completions"), {}); }),
             QStringLiteral("<no error>"));
    QCOMPARE(asked, (QList<QUrl>(2, QUrl(QStringLiteral("http://opsdesk-proxy-test.invalid:8080/v1/chat/completions")))));
    QCOMPARE(proxy.requests.size(), 2);
  }

  // A request reaches the service through a tunnel: HTTPS through an HTTP proxy's CONNECT, and
  // HTTP or HTTPS through SOCKS5, with and without proxy credentials. The proxy's credentials go
  // to the proxy only, the key only to the service, and the certificate is checked against the
  // service's host name, not the proxy's.
  void tunnels_data() {
    QTest::addColumn<bool>("socks");
    QTest::addColumn<QByteArray>("variable");
    QTest::addColumn<QString>("proxy_url");  // %1: the proxy's port
    QTest::addColumn<bool>("https");
    QTest::addColumn<QByteArray>("credentials");
    QTest::newRow("CONNECT") << false << QByteArray("https_proxy") << "http://127.0.0.1:%1" << true << QByteArray();
    QTest::newRow("CONNECT with credentials") << false << QByteArray("HTTPS_PROXY")
                                              << "http://proxy%40user:p%3Ass%20w@127.0.0.1:%1" << true
                                              << QByteArray("proxy@user:p:ss w");
    QTest::newRow("CONNECT from all_proxy") << false << QByteArray("all_proxy") << "127.0.0.1:%1" << true
                                            << QByteArray();
    QTest::newRow("SOCKS5, HTTPS") << true << QByteArray("https_proxy") << "socks5://127.0.0.1:%1" << true
                                   << QByteArray();
    QTest::newRow("SOCKS5, HTTP") << true << QByteArray("http_proxy") << "socks5://127.0.0.1:%1" << false
                                  << QByteArray();
    QTest::newRow("socks5h from ALL_PROXY") << true << QByteArray("ALL_PROXY") << "socks5h://127.0.0.1:%1" << true
                                            << QByteArray();
    QTest::newRow("SOCKS5 with credentials") << true << QByteArray("https_proxy")
                                             << "socks5://user:secret@127.0.0.1:%1" << true
                                             << QByteArray("user:secret");
  }

  void tunnels() {
    QFETCH(bool, socks);
    QFETCH(QByteArray, variable);
    QFETCH(QString, proxy_url);
    QFETCH(bool, https);
    QFETCH(QByteArray, credentials);
    QVERIFY2(self_signed_, "the openssl command could not make the test certificate");
    const QSslConfiguration original = QSslConfiguration::defaultConfiguration();
    QSslConfiguration trusting = original;
    trusting.addCaCertificate(self_signed_->certificate);
    QSslConfiguration::setDefaultConfiguration(trusting);
    const auto restore = qScopeGuard([&] {
      QSslConfiguration::setDefaultConfiguration(original);
      qunsetenv(variable.constData());
    });

    ChatServer service(https ? std::optional(self_signed_->server_configuration) : std::nullopt);
    service.answer(ScriptedAnswer::chat("{\"log_date\": \"2026-07-13\"}"));
    TunnelProxy proxy(socks ? TunnelProxy::Kind::Socks5 : TunnelProxy::Kind::Connect, service.port());
    if (socks && !credentials.isEmpty()) {
      proxy.socks_user = credentials.left(credentials.indexOf(':'));
      proxy.socks_password = credentials.mid(credentials.indexOf(':') + 1);
    }
    qputenv(variable.constData(), proxy_url.arg(proxy.port()).toUtf8());

    NetworkChatTransport transport(5000ms);
    transport.set_plain_key_consent([](const QUrl&) { return true; });
    const QString host_and_port = QStringLiteral("opsdesk-proxy-test.invalid:%1").arg(service.port());
    DeepSeekClient client((https ? u"https://"_s : u"http://"_s) + host_and_port + u"/v1"_s, DEFAULT_AI_MODEL, kKey,
                          transport);
    QCOMPARE(result_of(
                 [&] { return client.parse_log_time(QStringLiteral("今天"), QStringLiteral("2026-07-13")); }),
             (LogTimeResult{QStringLiteral("2026-07-13"), QString(), QString(), QString()}));
    QCOMPARE(proxy.tunnels.size(), 1);
    QCOMPARE(proxy.tunnels.front().target, host_and_port.toUtf8());
    QCOMPARE(proxy.tunnels.front().credentials, credentials);
    QCOMPARE(service.requests.size(), 1);
    QCOMPARE(service.requests.front().header("Authorization"), QByteArray("Bearer sk-test"));
    QVERIFY(!service.requests.front().header("Proxy-Authorization"));
  }

  // A plain HTTP proxy gets its credentials with the request.
  void http_proxy_credentials() {
    ChatServer proxy;
    proxy.answer(ScriptedAnswer::chat("{}"));
    qputenv("http_proxy", QStringLiteral("http://user:secret@127.0.0.1:%1").arg(proxy.port()).toUtf8());
    const auto restore = qScopeGuard([] { qunsetenv("http_proxy"); });
    NetworkChatTransport transport(5000ms);
    transport.set_plain_key_consent([](const QUrl&) { return true; });
    DeepSeekClient client(QStringLiteral("http://opsdesk-proxy-test.invalid/v1"), DEFAULT_AI_MODEL, kKey,
                          transport);
    QCOMPARE(error_of([&] { client._post_json(QStringLiteral("/chat/completions"), {}); }), u"<no error>"_s);
    QCOMPARE(proxy.requests.size(), 1);
    QCOMPARE(proxy.requests.front().header("Proxy-Authorization"),
             QByteArray("Basic " + QByteArray("user:secret").toBase64()));
  }

  // The system's proxy settings (here the environment's) are honoured.
  void system_proxy_is_used() {
    ChatServer proxy;
    proxy.answer(ScriptedAnswer::chat("{}"));
    qputenv("http_proxy", QStringLiteral("http://127.0.0.1:%1").arg(proxy.port()).toUtf8());
    const auto restore = qScopeGuard([] { qunsetenv("http_proxy"); });
    NetworkChatTransport transport;
    DeepSeekClient client(QStringLiteral("http://opsdesk-proxy-test.invalid/v1"), DEFAULT_AI_MODEL, kKey,
                          transport);
    QCOMPARE(result_of([&] { return client.analyze_services(kProject, QStringLiteral("a.jar")); }),
             AIResult());
    QCOMPARE(proxy.requests.size(), 1);
    QCOMPARE(proxy.requests.front().target,
             QByteArray("http://opsdesk-proxy-test.invalid/v1/chat/completions"));
  }
};

QTEST_MAIN(DeepSeekClientTest)
#include "test_ai_client.moc"
