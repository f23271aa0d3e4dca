// The log extraction page: manual windows, AI parsing with a scripted chat service, the placeholder.
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QtTest>

#include "app/ai_page.h"
#include "app/command_output.h"
#include "app/log_page.h"
#include "app/project_picker.h"
#include "support/app_fixture.h"
#include "support/typing.h"

using namespace opsdesk;
using opsdesk::testing::AppFixture;
using opsdesk::testing::ScriptedChatTransport;
using Box = opsdesk::testing::RecordingMessageBoxes::Box;

// Each test builds a new AppFixture in init and drops it in cleanup, so no project, service list,
// chat request or recorded box carries over.
class LogPageTest : public QObject {
  Q_OBJECT

  std::unique_ptr<AppFixture> f_;
  LogPage* page() const { return f_->log_page(); }
  void click(const QString& text) { opsdesk::testing::click_button(page(), text); }
  // Log dates use the dashed form, the same one the date field and the AI request carry.
  QString today() const { return f_->clock.today().toString(QStringLiteral("yyyy-MM-dd")); }
  void set_log_services(const QList<ServiceConfig>& services) {
    f_->workspace().set_services(Workspace::Services::logs, services);
  }

  // Adds one project with defaults and one without, which comes second in the picker. The AI page
  // gets a base URL and a key so that parsing reaches the fixture's scripted chat service. The
  // model field is cleared, so the request uses the default model name checked later.
  void start() {
    f_->add(QStringLiteral("cloud"), QStringLiteral("aTrust"), QStringLiteral("rir13.2.0.0"));
    f_->add(QStringLiteral("empty"), QStringLiteral("aTrust"), QStringLiteral("RIR13"));
    f_->start();
    f_->ai_page()->base_url_field()->setText(QStringLiteral("http://127.0.0.1:9"));
    f_->ai_page()->model_field()->clear();
    f_->ai_page()->api_key_field()->setText(QStringLiteral("sk-test"));
  }

 private Q_SLOTS:
  void init() { f_ = std::make_unique<AppFixture>(); }
  void cleanup() { f_.reset(); }

  // The cloud defaults offer 11 services, each labelled by service name, two spaces and deploy
  // directory. The window starts today from 00:00:00 to 00:10:00, with the placeholder in the
  // description.
  void page_starts_with_defaults_and_the_first_service() {
    start();
    QCOMPARE(page()->version_caption()->text(), QStringLiteral("MDM版本号：rir13.2.0.0"));
    QCOMPARE(page()->service_choice()->count(), 11);
    QCOMPARE(page()->service_choice()->currentText(), QStringLiteral("portal  /home/mdm/portal/"));
    QCOMPARE(opsdesk::testing::combo_labels(page()->service_choice()).at(7),
             QStringLiteral("mdm-bus-service  /home/mdm/mdm-bus/"));
    QCOMPARE(page()->date_field()->text(), today());
    QCOMPARE(page()->start_field()->text(), QStringLiteral("00:00:00"));
    QCOMPARE(page()->end_field()->text(), QStringLiteral("00:10:00"));
    QVERIFY(page()->placeholder_active());
    QCOMPARE(page()->description()->toPlainText(), LogPage::PLACEHOLDER);

    // A version without defaults offers nothing and explains nothing.
    page()->picker()->setCurrentIndex(page()->picker()->findText(QStringLiteral("empty（RIR13）")));
    Q_EMIT page()->picker()->activated(page()->picker()->currentIndex());
    QCOMPARE(page()->version_caption()->text(), QStringLiteral("MDM版本号：RIR13"));
    QCOMPARE(page()->service_choice()->count(), 0);
    // With no service to choose, generating shows an information box and the output stays empty.
    click(QStringLiteral("生成截取命令"));
    QCOMPARE(f_->boxes.take(),
             (QList<Box>{{"information", f_->app.get(), "请选择服务", "请先选择一个服务。"}}));
    QCOMPARE(page()->output()->toPlainText(), QString());
  }

  // The service choice is kept by its label. It stays only while an applied list still contains
  // that exact label and otherwise falls back to the first entry.
  void service_choice_follows_reloads_and_applied_changes() {
    start();
    QComboBox* choice = page()->service_choice();
    choice->setCurrentIndex(7);
    QList<ServiceConfig> services = f_->workspace().services(Workspace::Services::logs);

    // A label that an apply leaves unchanged stays chosen; one that changes falls back to the first.
    services[0].deploy_dir = QStringLiteral("/data/portal/");
    set_log_services(services);
    QCOMPARE(choice->currentText(), QStringLiteral("mdm-bus-service  /home/mdm/mdm-bus/"));
    services[7].deploy_dir = QStringLiteral("/data/mdm-bus/");
    services.append({QStringLiteral("extra"), QStringLiteral("extra.jar"), QStringLiteral("/opt/extra/")});
    set_log_services(services);
    QCOMPARE(choice->currentText(), QStringLiteral("portal  /data/portal/"));
    QCOMPARE(choice->count(), 12);

    // Any reload brings back the defaults and the first service, the same project staying chosen.
    choice->setCurrentIndex(3);
    click(QStringLiteral("刷新项目"));
    QCOMPARE(page()->picker()->currentText(), QStringLiteral("cloud（rir13.2.0.0）"));
    QCOMPARE(choice->count(), 11);
    QCOMPARE(choice->currentText(), QStringLiteral("portal  /home/mdm/portal/"));
  }

  // For today, sed reads the live log. For another day, zcat reads the gzip archive in that
  // month's folder. Both write to a file whose name carries the month and day.
  void manual_window_for_today_and_another_day() {
    start();
    page()->service_choice()->setCurrentIndex(7);
    // All three fields are trimmed before their format is checked.
    page()->date_field()->setText(QStringLiteral(" %1 ").arg(today()));
    page()->start_field()->setText(QStringLiteral("14:00:00 "));
    page()->end_field()->setText(QStringLiteral(" 14:30:00"));
    click(QStringLiteral("生成截取命令"));
    const QString month_day = f_->clock.today().toString(QStringLiteral("MMdd"));
    QCOMPARE(
        page()->output()->toPlainText(),
        QStringLiteral(
            "sed -n '/14:00:00/,/14:30:00/p' /home/mdm/mdm-bus/log/app.log > /home/mdm/mdm-bus/bus%1-1.log")
            .arg(month_day));

    page()->date_field()->setText(QStringLiteral("2026-07-12"));
    click(QStringLiteral("生成截取命令"));
    const QString earlier = QStringLiteral(
        "zcat /home/mdm/mdm-bus/log/2026-07/2026-07-12-app.log-1.log.gz | sed -n '/14:00:00/,/14:30:00/p' > "
        "/home/mdm/mdm-bus/bus0712-1.log");
    QCOMPARE(page()->output()->toPlainText(), earlier);

    // Wrong shapes are refused and the output keeps its command.
    page()->date_field()->setText(QStringLiteral("2026-7-3"));
    click(QStringLiteral("生成截取命令"));
    page()->date_field()->setText(QStringLiteral("2026-07-03"));
    page()->start_field()->setText(QStringLiteral("10:00"));
    click(QStringLiteral("生成截取命令"));
    QCOMPARE(f_->boxes.take(),
             (QList<Box>{{"error", f_->app.get(), "生成失败", "日志日期格式应为 YYYY-MM-DD。"},
                         {"error", f_->app.get(), "生成失败", "开始时间格式应为 HH:MM:SS。"}}));
    QCOMPARE(page()->output()->toPlainText(), earlier);

    click(QStringLiteral("复制命令"));
    QCOMPARE(QGuiApplication::clipboard()->text(), earlier);
    // After clearing, copy finds no command and says so instead of copying.
    click(QStringLiteral("清空命令"));
    QCOMPARE(page()->output()->toPlainText(), QString());
    click(QStringLiteral("复制命令"));
    QCOMPARE(f_->boxes.take(),
             (QList<Box>{{"information", f_->app.get(), "已复制", "日志截取命令已复制到剪贴板。"},
                         {"information", f_->app.get(), "没有命令", "请先生成日志截取命令。"}}));
  }

  void ai_parsing_fills_the_three_fields() {
    start();
    // Taking focus removes the placeholder, so typed text is not mixed with it.
    page()->description()->setFocus();
    QVERIFY(!page()->placeholder_active());
    opsdesk::testing::type_text(page()->description(), QStringLiteral(" 今天 10:05 到 10:20 "));
    f_->chat.answer(ScriptedChatTransport::chat(QStringLiteral(
        R"({"log_date": " 2026-07-13 ", "start_time": "10:05:00", "end_time": "10:20:00", "explanation": "今天上午"})")));
    click(QStringLiteral("AI解析时间"));

    QCOMPARE(f_->chat.requests.size(), 1);
    // One request is sent. Its second message carries today's date and the trimmed description.
    const auto body = f_->chat.requests.first().json();
    QCOMPARE(body.at("model"), boost::json::value("deepseek-v4-flash"));
    QCOMPARE(
        json_value_text(body.at("messages").at(1).at("content")),
        QStringLiteral("当前日期：%1\n用户描述：今天 10:05 到 10:20\n请解析日志日期、开始时间、结束时间。")
            .arg(today()));
    // The returned values are trimmed before they fill the fields. A non-empty explanation is
    // shown in an information box.
    QCOMPARE(page()->date_field()->text(), QStringLiteral("2026-07-13"));
    QCOMPARE(page()->start_field()->text(), QStringLiteral("10:05:00"));
    QCOMPARE(page()->end_field()->text(), QStringLiteral("10:20:00"));
    QCOMPARE(f_->boxes.take(), (QList<Box>{{"information", f_->app.get(), "AI解析完成", "今天上午"}}));

    // Without an explanation no box is shown.
    f_->chat.answer(ScriptedChatTransport::chat(QStringLiteral(
        R"({"log_date": "2026-07-14", "start_time": "11:00:00", "end_time": "11:10:00", "explanation": ""})")));
    click(QStringLiteral("AI解析时间"));
    QCOMPARE(page()->start_field()->text(), QStringLiteral("11:00:00"));
    QVERIFY(f_->boxes.boxes.isEmpty());
  }

  // Refusals, whether before sending or after a bad reply, never change the three fields.
  void ai_parsing_refuses_and_keeps_the_fields() {
    start();
    const auto fields = [this] {
      return QStringList{page()->date_field()->text(), page()->start_field()->text(),
                         page()->end_field()->text()};
    };
    const QStringList before = fields();

    // The placeholder counts as no description. The blank key is refused before any request is
    // made, so nothing reaches the chat service.
    click(QStringLiteral("AI解析时间"));  // the placeholder stands: no description
    f_->ai_page()->api_key_field()->setText(QStringLiteral(" "));
    click(QStringLiteral("AI解析时间"));
    QVERIFY(f_->chat.requests.isEmpty());

    f_->ai_page()->api_key_field()->setText(QStringLiteral("sk-test"));
    page()->description()->setFocus();
    opsdesk::testing::type_text(page()->description(), QStringLiteral("10点"));
    // The reply's start time lacks seconds and fails the same format check as manual input. The
    // next reply is a JSON array rather than an object and is refused as invalid.
    f_->chat.answer(ScriptedChatTransport::chat(
        QStringLiteral(R"({"log_date": "2026-07-13", "start_time": "10:00", "end_time": "10:10:00"})")));
    click(QStringLiteral("AI解析时间"));
    f_->chat.answer(ScriptedChatTransport::chat(QStringLiteral("[]")));
    click(QStringLiteral("AI解析时间"));
    QCOMPARE(f_->boxes.take(),
             (QList<Box>{{"error", f_->app.get(), "AI解析失败", "请先输入日志截取时间描述。"},
                         {"error", f_->app.get(), "AI解析失败", "请先配置 DeepSeek API Key。"},
                         {"error", f_->app.get(), "AI解析失败", "开始时间格式应为 HH:MM:SS。"},
                         {"error", f_->app.get(), "AI解析失败", "AI 未返回有效日志时间 JSON。"}}));
    QCOMPARE(fields(), before);
  }

  // The placeholder uses its own text colour and the normal text colour returns on focus. Losing
  // focus with only whitespace puts the placeholder back, while real text stays and is what the AI
  // description reads.
  void placeholder_follows_the_focus() {
    start();
    QTextEdit* area = page()->description();
    const auto color = [area] {
      area->ensurePolished();
      return area->palette().color(QPalette::Text).name();
    };
    QCOMPARE(color(), QStringLiteral("#94a3b8"));
    area->setFocus();
    QCOMPARE(area->toPlainText(), QString());
    QCOMPARE(color(), QStringLiteral("#111827"));
    QTest::keyClicks(area, QStringLiteral("   "));
    page()->date_field()->setFocus();
    QVERIFY(page()->placeholder_active());
    QCOMPARE(area->toPlainText(), LogPage::PLACEHOLDER);
    QCOMPARE(color(), QStringLiteral("#94a3b8"));

    area->setFocus();
    QTest::keyClicks(area, QStringLiteral("yesterday"));
    page()->date_field()->setFocus();
    QVERIFY(!page()->placeholder_active());
    QCOMPARE(area->toPlainText(), QStringLiteral("yesterday"));
    QCOMPARE(page()->_get_log_ai_description(), QStringLiteral("yesterday"));
  }
};

QTEST_MAIN(LogPageTest)
#include "test_log_page.moc"
