// The program's wait for a chat-completion request: timers and posted events run, user input is
// thrown away.
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QtTest>

#include "ai_assistant/ai_config.h"
#include "ai_assistant/network_chat_transport.h"
#include "app/user_input_blocker.h"
#include "support/chat_server.h"
#include "support/failures.h"

using namespace opsdesk;
using opsdesk::testing::ChatServer;
using opsdesk::testing::error_of;
using opsdesk::testing::ScriptedAnswer;
using namespace std::chrono_literals;

namespace {

// Records the types of the events it receives.
class EventRecorder : public QObject {
 public:
  QList<QEvent::Type> received;
  bool event(QEvent* event) override {
    received.append(event->type());
    return QObject::event(event);
  }
};

}  // namespace

class UserInputWaitTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() {
    // The machine's proxy settings must not send the test traffic elsewhere.
    for (const char* name :
         {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"})
      qunsetenv(name);
  }

  // While the request waits, timers and posted events run, but user input is thrown away:
  // it neither arrives during the wait nor afterwards.
  void user_input_is_discarded_during_the_wait() {
    EventRecorder recorder;
    bool timer_ran = false;
    ChatServer server;
    server.on_request = [&](const auto&) {
      QCoreApplication::postEvent(
          &recorder, new QMouseEvent(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                                     Qt::LeftButton, Qt::NoModifier));
      QCoreApplication::postEvent(&recorder, new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier));
      QCoreApplication::postEvent(&recorder,
                                  new QKeyEvent(QEvent::ShortcutOverride, Qt::Key_S, Qt::ControlModifier));
      QCoreApplication::postEvent(&recorder, new QEvent(QEvent::User));
      QTimer::singleShot(0, QCoreApplication::instance(), [&timer_ran] { timer_ran = true; });
    };
    server.answer(ScriptedAnswer::json(200, "{}").delayed(100ms));
    server.answer(ScriptedAnswer::close());
    NetworkChatTransport transport(5000ms, wait_discarding_user_input);
    const QUrl url(server.base_url() + QStringLiteral("/chat/completions"));
    ChatReply reply;
    QCOMPARE(error_of([&] { reply = transport.post(url, "sk-test", "{}"); }), QStringLiteral("<no error>"));
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.body, QByteArray("{}"));

    QCOMPARE(recorder.received, QList<QEvent::Type>{QEvent::User});
    QVERIFY(timer_ran);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    QCOMPARE(recorder.received, QList<QEvent::Type>{QEvent::User});

    // After a failed request as well, input flows again.
    server.on_request = nullptr;
    recorder.received.clear();
    QVERIFY(error_of([&] {
              transport.post(url, "sk-test", "{}");
            }).startsWith(QStringLiteral("AI 接口连接失败：")));
    QCoreApplication::postEvent(&recorder, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier));
    QCoreApplication::sendPostedEvents();
    QCOMPARE(recorder.received, QList<QEvent::Type>{QEvent::KeyPress});
  }
};

QTEST_MAIN(UserInputWaitTest)
#include "test_user_input_wait.moc"
