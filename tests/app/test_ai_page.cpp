// The AI service recognition page, with a scripted chat service.
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>
#include <boost/json.hpp>

#include "ai_assistant/network_chat_transport.h"
#include "app/ai_page.h"
#include "app/command_page.h"
#include "app/log_page.h"
#include "app/service_table.h"
#include "common/json_text.h"
#include "support/app_fixture.h"
#include "support/chat_server.h"
#include "support/test_files.h"
#include "support/typing.h"

using namespace Qt::Literals::StringLiterals;
using namespace opsdesk;
using opsdesk::testing::AppFixture;
using opsdesk::testing::ScriptedChatTransport;
using Box = opsdesk::testing::RecordingMessageBoxes::Box;
namespace json = boost::json;

namespace {

// A recognition answer: two services, findings only under risks.
const char* const kRecognition = R"({
  "detected_mdm_version": "RIR13", "detected_jar_version": "13.2.0.0", "summary": "识别到 2 个服务",
  "services": [
    {"service_name": "portal", "jar_name": "kelvor-cloud-portal-13.2.0.0.jar", "jar_version": "13.2.0.0",
     "deploy_dir": "/data/mdm/portal", "is_custom": false, "risk": ""},
    {"service_name": "report-zelt", "jar_name": "report-zelt.jar", "jar_version": "", "deploy_dir": "/opt/report/",
     "is_custom": true, "risk": "定制服务", "extra": 1}
  ],
  "missing_standard_services": [], "extra_custom_services": [], "version_conflicts": [],
  "risks": ["blob-service 未运行", " 版本混用 "]
})";

// Services whose values would change what a pasted command does, and one that is fine.
const char* const kUnsafeAnswer = R"({"services": [
  {"service_name": "portal", "jar_name": "../../../etc/passwd", "deploy_dir": "/home/mdm/portal"},
  {"service_name": "identity", "jar_name": "x.jar", "deploy_dir": "/home/mdm/identity/\u001b[201~\u0015touch /CANARY #"},
  {"service_name": "ok", "jar_name": "ok.jar", "deploy_dir": "/opt/ok"}
]})";

}  // namespace

class AIPageTest : public QObject {
  Q_OBJECT

  std::unique_ptr<AppFixture> f_;
  AIPage* page() const { return f_->ai_page(); }
  // Buttons are found by their visible label, so renaming a button on the page means updating
  // these strings too.
  void click(const QString& text) { opsdesk::testing::click_button(page(), text); }
  // Returns a reference into the fixture's workspace, so it reads whatever the last apply or
  // reload left there rather than a snapshot.
  const QList<ServiceConfig>& services(Workspace::Services which) const { return f_->workspace().services(which); }

  // A window with one project, its AI fields pointing at a service address.
  void start(const QString& version = QStringLiteral("rir13.2.0.0")) {
    // Each test builds its window through this. The project version passed here is what local
    // recognition later compares jar versions against.
    f_->add(QStringLiteral("华东"), QStringLiteral("aTrust"), version);
    f_->start();
    // The trailing slash matters: the request check expects the chat completions path appended
    // with no doubled slash.
    page()->base_url_field()->setText(QStringLiteral("http://127.0.0.1:9/v1/"));
    // The spaces around the key are deliberate; the request check expects them trimmed before the
    // key is sent.
    page()->api_key_field()->setText(QStringLiteral(" sk-test "));
    page()->input()->setPlainText(QStringLiteral("\n/home/mdm/portal/kelvor-cloud-portal-13.2.0.0.jar\n"));
  }

  // The scripted answer must be queued before the click, because the request is made inside the
  // button handler and reads the next queued answer there.
  void recognise(const QString& content) {
    f_->chat.answer(ScriptedChatTransport::chat(content));
    click(QStringLiteral("开始AI识别"));
  }

 private Q_SLOTS:
  // A fresh fixture per test function keeps recorded boxes, chat requests and written files from
  // carrying over between tests.
  void init() { f_ = std::make_unique<AppFixture>(); }
  void cleanup() { f_.reset(); }

  void recognition_end_to_end() {
    start();
    QCOMPARE(page()->summary()->text(), QStringLiteral("尚未识别。"));
    QString summary_while_waiting;
    // The hook runs while the request is being sent, so it captures the summary shown during the
    // wait rather than after the answer lands.
    f_->chat.on_request = [&](const auto&) { summary_while_waiting = page()->summary()->text(); };
    recognise(QString::fromUtf8(kRecognition));

    QCOMPARE(f_->chat.requests.size(), 1);
    const auto& request = f_->chat.requests.first();
    QCOMPARE(request.url, QUrl(QStringLiteral("http://127.0.0.1:9/v1/chat/completions")));
    QCOMPARE(request.api_key, QByteArray("sk-test"));
    const json::value body = request.json();
    // The start helper leaves the model field blank, so the body must carry the default model
    // name.
    QCOMPARE(body.at("model"), json::value("deepseek-v4-flash"));  // the blank model field falls back
    QVERIFY(json_value_text(body.at("messages").at(1).at("content"))
                .endsWith(QStringLiteral("原始输入：\n/home/mdm/portal/kelvor-cloud-portal-13.2.0.0.jar\n")));
    QCOMPARE(summary_while_waiting, QStringLiteral("AI识别中，请稍候..."));

    QTreeWidget* table = page()->result_table();
    QCOMPARE(table->topLevelItemCount(), 2);
    // The portal directory comes back with a trailing slash added. The booleans show as the two
    // yes/no characters, and the unknown "extra" field of the second service is dropped.
    const QStringList first = {
        u"portal"_s, u"kelvor-cloud-portal-13.2.0.0.jar"_s, u"13.2.0.0"_s, u"/data/mdm/portal/"_s, u"否"_s, u""_s};
    const QStringList second = {u"report-zelt"_s, u"report-zelt.jar"_s, u""_s, u"/opt/report/"_s, u"是"_s, u"定制服务"_s};
    for (int column = 0; column < 6; ++column) {
      QCOMPARE(table->topLevelItem(0)->text(column), first[column]);
      QCOMPARE(table->topLevelItem(1)->text(column), second[column]);
    }
    // The summary is the answer's summary, two spaces, then the detected version and jar version.
    // The risks below are trimmed, so " 版本混用 " prints without its spaces.
    QCOMPARE(page()->summary()->text(),
             QStringLiteral("识别到 2 个服务  识别版本：RIR13  jar版本：13.2.0.0"));
    QCOMPARE(page()->risk_output()->toPlainText(),
             QStringLiteral("整体风险:\n- blob-service 未运行\n- 版本混用"));
    QVERIFY(f_->boxes.boxes.isEmpty());

    // Empty findings and texts.
    recognise(QStringLiteral("{}"));
    QCOMPARE(page()->summary()->text(), QStringLiteral("  识别版本：  jar版本："));
    QCOMPARE(page()->risk_output()->toPlainText(), QStringLiteral("未发现明显缺失、定制或风险提示。"));
    QCOMPARE(table->topLevelItemCount(), 0);
  }

  void failures_keep_the_earlier_result() {
    start();
    recognise(QString::fromUtf8(kRecognition));
    // Copied before the failures so the stored result can be compared after them.
    const AIResult held = *f_->workspace().ai_result();

    f_->chat.answer(ScriptedChatTransport::status(401, R"({"error":"bad key"})"));
    click(QStringLiteral("开始AI识别"));
    // A whitespace-only key counts as missing. With both the key and the input blank, only the key
    // message appears, so the key is checked before the input.
    page()->api_key_field()->setText(QStringLiteral("  "));
    page()->input()->setPlainText(QStringLiteral(" \n "));
    click(QStringLiteral("开始AI识别"));
    page()->api_key_field()->setText(QStringLiteral("k"));
    click(QStringLiteral("开始AI识别"));
    QCOMPARE(f_->boxes.take(),
             (QList<Box>{
                 {"error", f_->app.get(), "AI识别失败", R"(AI 接口请求失败：HTTP 401 {"error":"bad key"})"},
                 {"error", f_->app.get(), "AI识别失败", "请先配置 DeepSeek API Key。"},
                 {"error", f_->app.get(), "AI识别失败", "请先粘贴服务器 jar 列表或目录列表。"}}));
    // The two requests are the successful one and the 401; neither of the two blank-field attempts
    // reaches the transport.
    QCOMPARE(f_->chat.requests.size(), 2);  // the checks before sending send nothing
    // Only the summary changes on failure. The stored result, the two table rows and the copy
    // button all still reflect the earlier answer.
    QCOMPARE(page()->summary()->text(), QStringLiteral("AI识别失败。"));
    QCOMPARE(f_->workspace().ai_result(), held);
    QCOMPARE(page()->result_table()->topLevelItemCount(), 2);
    click(QStringLiteral("复制JSON结果"));
    QCOMPARE(f_->boxes.take().first().title, QStringLiteral("已复制"));
  }

  // No project is added here, so the start button stops at the project check with an information
  // box and leaves the summary untouched.
  void no_project_sends_nothing() {
    f_->start();
    page()->api_key_field()->setText(QStringLiteral("k"));
    page()->base_url_field()->setText(QStringLiteral("http://127.0.0.1:9"));
    click(QStringLiteral("开始AI识别"));
    QCOMPARE(f_->boxes.take(),
             (QList<Box>{{"information", f_->app.get(), "请选择项目", "请先选择一个项目。"}}));
    QCOMPARE(page()->summary()->text(), QStringLiteral("尚未识别。"));
    QVERIFY(f_->chat.requests.isEmpty());
  }

  void copy_writes_the_result_as_json() {
    start();
    // Copying before any recognition gives the no-result box instead of touching the clipboard.
    click(QStringLiteral("复制JSON结果"));
    recognise(QString::fromUtf8(kRecognition));
    click(QStringLiteral("复制JSON结果"));
    QCOMPARE(f_->boxes.take(),
             (QList<Box>{{"information", f_->app.get(), "没有结果", "请先执行 AI 服务识别。"},
                         {"information", f_->app.get(), "已复制", "AI识别 JSON 结果已复制到剪贴板。"}}));
    // The clipboard holds the stored result, not the raw answer. It uses two-space indentation and
    // fixed key order, and it has the normalised directory, the trimmed risk and no "extra" key.
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral(R"({
  "detected_mdm_version": "RIR13",
  "detected_jar_version": "13.2.0.0",
  "summary": "识别到 2 个服务",
  "services": [
    {
      "service_name": "portal",
      "jar_name": "kelvor-cloud-portal-13.2.0.0.jar",
      "jar_version": "13.2.0.0",
      "deploy_dir": "/data/mdm/portal/",
      "is_custom": false,
      "risk": ""
    },
    {
      "service_name": "report-zelt",
      "jar_name": "report-zelt.jar",
      "jar_version": "",
      "deploy_dir": "/opt/report/",
      "is_custom": true,
      "risk": "定制服务"
    }
  ],
  "missing_standard_services": [],
  "extra_custom_services": [],
  "version_conflicts": [],
  "risks": [
    "blob-service 未运行",
    "版本混用"
  ]
})"));
  }

  // Local recognition fills the page like an answer would, and nothing is sent.
  void local_recognition_sends_nothing() {
    start(QStringLiteral("rir13.2.0.0"));
    page()->input()->setPlainText(QStringLiteral(
        "mdm 2101 1 2 Jul12 ? 01:02:03 java -jar /data/mdm/mdm-bus/kelvor-cloud-mdm-bus-service-13.2.0.0.jar\r\n"
        "mdm 2102 1 2 Jul12 ? 01:02:03 java -jar /data/mdm/portal/kelvor-cloud-portal-13.1.0.0.jar\r\n"));
    click(QStringLiteral("本地识别"));
    QVERIFY(f_->chat.requests.isEmpty());
    QVERIFY(f_->boxes.boxes.isEmpty());
    QTreeWidget* table = page()->result_table();
    QCOMPARE(table->topLevelItemCount(), 2);
    // The directory gains a trailing slash, and column 5's tooltip flags it as outside the
    // standard directory for that service.
    QCOMPARE(table->topLevelItem(0)->text(3), u"/data/mdm/mdm-bus/"_s);
    QCOMPARE(table->topLevelItem(0)->toolTip(5), u"不在标准目录 /home/mdm/mdm-bus/ 下"_s);
    // Worked count: the default lists hold 11 services (see the apply test), 2 were found, so 11 −
    // 2 = 9 standard services are reported missing.
    QCOMPARE(page()->summary()->text(),
             u"本地识别到 2 个服务，其中定制 0 个，缺失标准服务 9 个。  识别版本：RIR13  jar版本：13.2.0.0"_s);
    QVERIFY(page()->risk_output()->toPlainText().contains(
        u"版本冲突:\n- portal 的 jar 版本 13.1.0.0 与项目 MDM 版本「rir13.2.0.0」的 13.2.0.0 不一致"_s));

    // The result is applied like the model's.
    f_->boxes.answers = {true};
    click(QStringLiteral("应用识别目录"));
    QCOMPARE(f_->boxes.take().last().text, u"已更新备份服务 2 项，文件迁移服务 2 项，日志服务 2 项。"_s);
    // Index 7 of the default list is the bus service, the same slot the merge test checks, so the
    // local result replaced that entry's directory.
    QCOMPARE(services(Workspace::Services::backup).at(7).deploy_dir, u"/data/mdm/mdm-bus/"_s);

    // Nothing recognised: the page says so and points to the AI recognition, without calling it.
    page()->input()->setPlainText(u"root 1 0 grep --color=auto kelvor\nstartAll.sh"_s);
    click(QStringLiteral("本地识别"));
    page()->input()->clear();
    click(QStringLiteral("本地识别"));
    QCOMPARE(f_->boxes.take(),
             (QList<Box>{{"information", f_->app.get(), "本地识别",
                          "本地规则没有在输入中找到 jar 服务。可以点击「开始AI识别」，由 AI 服务识别。"},
                         {"information", f_->app.get(), "本地识别", "请先粘贴服务器 jar 列表或目录列表。"}}));
    QCOMPARE(table->topLevelItemCount(), 0);
    QVERIFY(f_->chat.requests.isEmpty());
  }

  // Secrets in the listing are masked before it is sent: the service, a real one on loopback,
  // never sees them, and the summary says how many were masked.
  void secrets_never_reach_the_service() {
    // A real loopback server with the network transport checks the bytes actually sent, not just
    // what the scripted transport recorded.
    opsdesk::testing::ChatServer server;
    server.answer(opsdesk::testing::ScriptedAnswer::chat(R"({"summary": "ok"})"));
    NetworkChatTransport network(std::chrono::milliseconds(5000));
    f_->transport = &network;
    start();
    page()->base_url_field()->setText(server.base_url());
    page()->input()->setPlainText(QStringLiteral(
        "java -Dspring.datasource.password=S3cr3tPw -jar /home/mdm/portal/kelvor-cloud-portal-13.2.0.0.jar "
        "--db.url=jdbc:mysql://mdm:Db0nly@db/mdm?password=Qu3ry&useSSL=false\n"));
    click(QStringLiteral("开始AI识别"));
    QVERIFY(f_->boxes.boxes.isEmpty());
    QCOMPARE(server.requests.size(), 1);
    const QByteArray body = server.requests.front().body;
    // Each planted value must be absent from the body. The option name stays with its value
    // masked, and the summary counts all three masked spots.
    for (const char* secret : {"S3cr3tPw", "Db0nly", "Qu3ry"}) QVERIFY2(!body.contains(secret), secret);
    QVERIFY(body.contains("-Dspring.datasource.password=******"));
    QCOMPARE(page()->summary()->text(), u"ok  识别版本：  jar版本：  （发送前已屏蔽 3 处疑似密码或密钥）"_s);
    QVERIFY(page()->input()->toPlainText().contains(u"S3cr3tPw"_s));  // the page keeps what was pasted
  }

  void apply_merges_into_every_service_list() {
    // The rows are selected before the apply so the test can check afterwards that refilling the
    // table clears the selection.
    start(QStringLiteral("rir13.1.0.0"));
    f_->backup_page()->table()->selectAll();
    // Rows with an empty name are matched by jar name, so the portal jar lands at index 0. The
    // same custom jar appears twice and ends up as one new row with the later directory. The rows
    // missing a directory or a jar name are not among the four updates.
    recognise(QStringLiteral(R"({"services": [
      {"service_name": "mdm-bus-service", "jar_name": "kelvor-cloud-mdm-bus-service-13.2.0.0.jar",
       "deploy_dir": "/data/mdm/mdm-bus"},
      {"service_name": "", "jar_name": "kelvor-cloud-portal-13.2.0.0.jar", "deploy_dir": "/data/portal/"},
      {"service_name": "", "jar_name": "custom-report.jar", "deploy_dir": "/opt/custom"},
      {"service_name": "", "jar_name": "custom-report.jar", "deploy_dir": "/opt/custom2"},
      {"service_name": "mdm-bus", "jar_name": "mdm-bus-6.1.jar", "deploy_dir": ""},
      {"service_name": "x", "jar_name": "", "deploy_dir": "/x/"}
    ]})"));

    // The first confirmation is declined, so the list must still hold its 11 defaults; the second
    // click goes through.
    f_->boxes.answers = {false};
    click(QStringLiteral("应用识别目录"));
    QCOMPARE(services(Workspace::Services::backup).size(), 11);
    click(QStringLiteral("应用识别目录"));
    const QString question = QStringLiteral(
        "是否把 AI 识别出的 jar 文件名和真实部署目录应用到当前项目的「备份命令」和「文件迁移」服务表格？\n\n"
        "该操作只影响当前界面生成命令，不会写入项目 JSON。");
    QCOMPARE(f_->boxes.take(), (QList<Box>{{"question", f_->app.get(), "应用识别目录", question},
                                           {"question", f_->app.get(), "应用识别目录", question},
                                           {"information", f_->app.get(), "应用完成",
                                            "已更新备份服务 4 项，文件迁移服务 4 项，日志服务 4 项。"}}));

    for (const Workspace::Services which :
         {Workspace::Services::backup, Workspace::Services::migration, Workspace::Services::logs}) {
      const QList<ServiceConfig>* list = &services(which);
      // All three lists grow from 11 to 12 rows, the single new row being the custom jar appended
      // at index 11.
      QCOMPARE(list->size(), 12);
      QCOMPARE(list->at(0), (ServiceConfig{u"portal"_s, u"kelvor-cloud-portal-13.2.0.0.jar"_s, u"/data/portal/"_s}));
      QCOMPARE(list->at(7), (ServiceConfig{u"mdm-bus-service"_s, u"kelvor-cloud-mdm-bus-service-13.2.0.0.jar"_s,
                                           u"/data/mdm/mdm-bus/"_s}));
      // The service name is derived from the jar file name without ".jar" because the answer left
      // it blank.
      QCOMPARE(list->at(11), (ServiceConfig{u"custom-report"_s, u"custom-report.jar"_s, u"/opt/custom2/"_s}));
    }
    ServiceTable* table = f_->backup_page()->table();
    QCOMPARE(table->model()->rowCount(), 12);
    QCOMPARE(table->model()->index(0, 2).data().toString(), QStringLiteral("/data/portal/"));
    QVERIFY(!table->selectionModel()->hasSelection());
    // The log page's service chooser shows the same new entry as name, two spaces, directory.
    QCOMPARE(f_->log_page()->service_choice()->itemText(11),
             QStringLiteral("custom-report  /opt/custom2/"));

    // A reload of the project list brings back the defaults.
    f_->app->refresh_projects();
    QCOMPARE(services(Workspace::Services::backup).size(), 11);
  }

  // The model is untrusted: a service whose values could change what a pasted command does is
  // shown as the model said it, but never applied.
  void unsafe_services_of_the_answer_are_not_applied() {
    // Two of the three answered services would alter a pasted command: one has a parent-directory
    // jar path, the other control characters in its directory. Only the third is applied, giving 1
    // per list and 12 rows.
    start();
    recognise(QString::fromUtf8(kUnsafeAnswer));
    click(QStringLiteral("应用识别目录"));
    QCOMPARE(f_->boxes.take().last(),
             (Box{"information", f_->app.get(), "应用完成",
                  "已更新备份服务 1 项，文件迁移服务 1 项，日志服务 1 项。"
                  "另有 2 项识别结果含有不可见的控制字符或不安全的路径，未应用。"}));
    QCOMPARE(services(Workspace::Services::backup).size(), 12);
    // Index 0 keeps its default jar, since the answer's portal entry was rejected. The result
    // table still shows that entry exactly as answered.
    QCOMPARE(services(Workspace::Services::backup).at(0).jar_name, QStringLiteral("kelvor-cloud-portal-13.2.0.0.jar"));
    QCOMPARE(page()->result_table()->topLevelItem(0)->text(1), QStringLiteral("../../../etc/passwd"));
  }

  // The boxes record four refusals: apply with no result, apply with an empty service list, and
  // apply and copy after the clear button has discarded the result.
  void apply_needs_a_result_with_services() {
    start();
    click(QStringLiteral("应用识别目录"));
    recognise(QStringLiteral(R"({"services": []})"));
    click(QStringLiteral("应用识别目录"));
    click(QStringLiteral("清空"));
    click(QStringLiteral("应用识别目录"));
    click(QStringLiteral("复制JSON结果"));
    QCOMPARE(f_->boxes.take(),
             (QList<Box>{{"information", f_->app.get(), "没有结果", "请先执行 AI 服务识别。"},
                         {"information", f_->app.get(), "没有服务", "AI识别结果中没有可应用的服务目录。"},
                         {"information", f_->app.get(), "没有结果", "请先执行 AI 服务识别。"},
                         {"information", f_->app.get(), "没有结果", "请先执行 AI 服务识别。"}}));
    // Clearing also resets the summary and empties the input and risk fields.
    QCOMPARE(page()->summary()->text(), QStringLiteral("尚未识别。"));
    QCOMPARE(page()->input()->toPlainText(), QString());
    QCOMPARE(page()->risk_output()->toPlainText(), QString());
  }

  void settings_are_saved_and_read_back() {
    f_->start();
    QCOMPARE(page()->base_url_field()->text(), DEFAULT_AI_BASE_URL);
    QCOMPARE(page()->model_field()->text(), DEFAULT_AI_MODEL);
    // The address has surrounding spaces and doubled trailing slashes, and the model is a single
    // space; the saved config expects the address trimmed of both and the model replaced by the
    // default.
    page()->base_url_field()->setText(QStringLiteral(" http://127.0.0.1:9// "));
    page()->model_field()->setText(QStringLiteral(" "));
    opsdesk::testing::type_text(page()->api_key_field(), QStringLiteral(" 密钥 "));
    // The key field echoes one mask character per typed character: space, two characters, space
    // gives four.
    QCOMPARE(page()->api_key_field()->displayText(), QStringLiteral("****"));
    click(QStringLiteral("保存配置"));
    QCOMPARE(f_->boxes.take(),
             (QList<Box>{{"information", f_->app.get(), "已保存", "AI配置已保存到 ai_config.json。"}}));
    QCOMPARE(f_->workspace().ai_config(), (AIConfig{u"http://127.0.0.1:9"_s, DEFAULT_AI_MODEL, u"密钥"_s}));
    QCOMPARE(page()->model_field()->text(), QStringLiteral(" "));  // the fields keep what was typed
    // The file holds only the address and model; the key is saved through the secret store, as the
    // last test shows.
    QCOMPARE(
        opsdesk::testing::read_bytes(f_->dir.filePath(QStringLiteral("ai_config.json"))),
        QByteArray("{\n  \"base_url\": \"http://127.0.0.1:9\",\n  \"model\": \"deepseek-v4-flash\"\n}\n"));

    // A failing secret-store write turns the save into a single failure box.
    f_->secrets.fail(opsdesk::testing::FailingSecretStore::Operation::Write);
    click(QStringLiteral("保存配置"));
    const QList<Box> failed = f_->boxes.take();
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed.first().title, QStringLiteral("保存失败"));
  }

  // A keyring locked at start-up costs no settings: the file's address and model are shown,
  // and saving with the key field untouched keeps the stored key.
  void locked_keyring_at_start_up_costs_no_settings() {
    // The config file and a stored key exist before start-up, but every read of the secret store
    // fails as locked.
    opsdesk::testing::write_bytes(f_->dir.filePath(QStringLiteral("ai_config.json")),
                                  "{\"base_url\": \"http://127.0.0.1:9/v1\", \"model\": \"m1\"}");
    f_->secrets.write(AIConfigStore::SECRET_SERVICE, AIConfigStore::SECRET_ACCOUNT, QStringLiteral("sk-kept"));
    f_->secrets.fail(opsdesk::testing::FailingSecretStore::Operation::Read, SecretStoreError::Kind::Locked, 0, -1);
    f_->start();
    QCOMPARE(f_->boxes.take(),
             (QList<Box>{{"error", f_->app.get(), "AI配置读取失败",
                          "系统密钥环已锁定，无法读取或保存 API Key。请先解锁系统密钥环后重试。"}}));
    // The address and model still come from the file. The key field stays empty with a placeholder
    // so the user can tell a key may be stored.
    QCOMPARE(page()->base_url_field()->text(), QStringLiteral("http://127.0.0.1:9/v1"));
    QCOMPARE(page()->model_field()->text(), QStringLiteral("m1"));
    QCOMPARE(page()->api_key_field()->text(), QString());
    QVERIFY(!page()->api_key_field()->placeholderText().isEmpty());

    page()->model_field()->setText(QStringLiteral("m2"));
    // The key field is untouched, so saving changes only the model. After the store recovers,
    // loading returns the new model with the original key.
    click(QStringLiteral("保存配置"));
    QCOMPARE(f_->boxes.take(), (QList<Box>{{"information", f_->app.get(), "已保存", "AI配置已保存到 ai_config.json。"}}));
    f_->secrets.recover();
    QCOMPARE(AIConfigStore(f_->secrets, f_->dir.path()).load(),
             (AIConfig{u"http://127.0.0.1:9/v1"_s, u"m2"_s, u"sk-kept"_s}));

    // A key typed in is saved as usual.
    opsdesk::testing::type_text(page()->api_key_field(), QStringLiteral("sk-new"));
    click(QStringLiteral("保存配置"));
    QCOMPARE(f_->workspace().ai_config().api_key, QStringLiteral("sk-new"));
  }

  // Both files are malformed. The AI settings error is reported before the project list error, and
  // the config falls back to the defaults with an empty key.
  void faulty_settings_are_reported_before_the_project_list() {
    opsdesk::testing::write_bytes(f_->dir.filePath(QStringLiteral("ai_config.json")), "[]");
    opsdesk::testing::write_bytes(f_->store.projects_path, "{}");
    f_->start();
    QCOMPARE(f_->boxes.take(),
             (QList<Box>{{"error", f_->app.get(), "AI配置读取失败", "ai_config.json 格式错误，应为对象。"},
                         {"error", f_->app.get(), "读取失败", "projects.json 格式错误，应为项目数组。"}}));
    QCOMPARE(f_->workspace().ai_config(), (AIConfig{DEFAULT_AI_BASE_URL, DEFAULT_AI_MODEL, u""_s}));
    QCOMPARE(page()->base_url_field()->text(), DEFAULT_AI_BASE_URL);
  }
};

QTEST_MAIN(AIPageTest)
#include "test_ai_page.moc"
