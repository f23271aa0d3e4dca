// The project pickers, service tables, service edit dialog and the backup and migration pages.
#include <QClipboard>
#include <QDate>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "app/command_output.h"
#include "app/command_page.h"
#include "app/project_picker.h"
#include "app/service_edit_dialog.h"
#include "app/service_table.h"
#include "commands/mdm_version.h"
#include "support/app_fixture.h"
#include "support/test_files.h"
#include "support/typing.h"

using namespace Qt::Literals::StringLiterals;
using namespace opsdesk;
using opsdesk::testing::AppFixture;
using opsdesk::testing::type_text;
using Box = opsdesk::testing::RecordingMessageBoxes::Box;

namespace {

int row_count(const ServiceTable* table) { return table->model()->rowCount(); }

QString cell(const ServiceTable* table, int row, int column) {
  return table->model()->index(row, column).data().toString();
}

QStringList table_column(const ServiceTable* table, int column) {
  QStringList cells;
  for (int row = 0; row < row_count(table); ++row) cells << cell(table, row, column);
  return cells;
}

bool has_selection(const ServiceTable* table) { return table->selectionModel()->hasSelection(); }

QRect row_rect(ServiceTable* table, int row) { return table->visualRect(table->model()->index(row, 0)); }

void click_row(ServiceTable* table, int row, Qt::KeyboardModifiers modifiers = {}) {
  QTest::mouseClick(table->viewport(), Qt::LeftButton, modifiers, row_rect(table, row).center());
}

// Chooses a label in a picker as the user does: the list opens and the label is activated,
// also when it is the label already shown.
void choose(ProjectPicker* picker, const QString& label) {
  // findText returns -1 when no item carries the label; QVERIFY2 then records a failure that names
  // the label and returns from this helper.
  const int index = picker->findText(label);
  QVERIFY2(index >= 0, qPrintable(label));
  // setCurrentIndex alone signals only when the index changes, so activated is emitted by hand as
  // well. That lets the page react even when the label was already current, which is how the last
  // edit test gets the defaults back by choosing the same project again.
  picker->setCurrentIndex(index);
  Q_EMIT picker->activated(index);
}

}  // namespace

// Each test builds a new AppFixture in init and drops it in cleanup, so no project store,
// workspace service list or recorded message box carries over from one test to the next. The
// system clipboard is shared, though, so tests that read it set it first.
class CommandPagesTest : public QObject {
  Q_OBJECT

  std::unique_ptr<AppFixture> f_;
  CommandPage* backup() const { return f_->backup_page(); }
  CommandPage* migration() const { return f_->migration_page(); }
  // Service lists are kept per page in the workspace. The edit test relies on the backup and
  // migration lists being separate copies of the defaults.
  const QList<ServiceConfig>& services(Workspace::Services which) const { return f_->workspace().services(which); }
  void click(CommandPage* page, const QString& text) { opsdesk::testing::click_button(page, text); }
  // The date comes from the fixture's clock, so expected commands do not depend on the real date.
  // The compact form is what backup commands append to each jar name.
  QString today() const { return f_->clock.today().toString(QStringLiteral("yyyyMMdd")); }

 private Q_SLOTS:
  void init() { f_ = std::make_unique<AppFixture>(); }
  void cleanup() { f_.reset(); }

  // With no projects, both pages show an empty picker, a bare version caption and an empty table.
  // Generating asks for a project once per page, so exactly two boxes are recorded.
  void pickers_without_projects_are_empty() {
    f_->start();
    for (CommandPage* page : {backup(), migration()}) {
      QCOMPARE(page->picker()->count(), 0);
      QCOMPARE(page->picker()->currentText(), QString());
      QCOMPARE(page->version_caption()->text(), QStringLiteral("MDM版本号："));
      QCOMPARE(row_count(page->table()), 0);
      click(page, QStringLiteral("生成命令"));
    }
    // take() returns the recorded boxes and empties the record, so each later comparison sees only
    // boxes raised after it.
    QCOMPARE(f_->boxes.take(),
             (QList<Box>{{"information", f_->app.get(), "请选择项目", "请先选择一个项目。"},
                         {"information", f_->app.get(), "请选择项目", "请先选择一个项目。"}}));
    // The migration source directory field already holds "/A" before any project exists.
    QCOMPARE(migration()->source_dir()->text(), QStringLiteral("/A"));
  }

  // A picker remembers the chosen project by id. A refresh after a rename and a reorder must still
  // show that project, and a delete falls back to the first remaining label.
  void pickers_keep_their_project_by_id() {
    const Project alpha = f_->add(QStringLiteral("Alpha"), QStringLiteral("aTrust"), QStringLiteral("MDM9"));
    const Project beta =
        f_->add(QStringLiteral("beta"), QStringLiteral("aTrust"), QStringLiteral("rir13.2.0.0"));
    f_->start();
    QCOMPARE(opsdesk::testing::combo_labels(backup()->picker()),
             QStringList({u"Alpha（MDM9）"_s, u"beta（rir13.2.0.0）"_s}));
    QCOMPARE(backup()->picker()->currentText(), QStringLiteral("Alpha（MDM9）"));

    choose(backup()->picker(), QStringLiteral("beta（rir13.2.0.0）"));
    choose(migration()->picker(), QStringLiteral("beta（rir13.2.0.0）"));
    // A name that sorts last, behind a project added meanwhile: a picker that kept its label or
    // its position would show another project.
    f_->add(QStringLiteral("mid"));
    // Renaming beta to Zed changes both its label and where it sorts, and "mid" shifts the
    // indices. Only an id lookup can find it again after the refresh.
    f_->store.update_project(beta.id, {QStringLiteral("Zed"), QStringLiteral("aTrust"),
                                       QStringLiteral("12.1.0.0")});
    f_->app->refresh_projects();
    for (CommandPage* page : {backup(), migration()}) {
      QCOMPARE(page->picker()->currentText(), QStringLiteral("Zed（12.1.0.0）"));
      QCOMPARE(page->picker()->selected_project()->id, beta.id);
      QCOMPARE(page->version_caption()->text(), QStringLiteral("MDM版本号：12.1.0.0"));
    }
    // With the chosen project gone, both pickers settle on Alpha, which is the first label left.
    f_->store.delete_project(beta.id);
    f_->app->refresh_projects();
    for (CommandPage* page : {backup(), migration()})
      QCOMPARE(page->picker()->selected_project()->id, alpha.id);
  }

  // Two projects with the same name and version give one label "X（9）". The picker lists that label
  // once and maps it to the later entry in the file, id "b".
  void equal_labels_stand_for_the_later_project() {
    // Only a hand-edited file can hold two projects of the same name.
    opsdesk::testing::write_bytes(
        f_->store.projects_path,
        R"([{"id": "a", "project_name": "X", "vpn_type": "aTrust", "mdm_version": "9"},
                                      {"id": "b", "project_name": "X", "vpn_type": "aTrust", "mdm_version": "9"},
                                      {"id": "c", "project_name": "Y", "vpn_type": "aTrust", "mdm_version": "9"}])");
    f_->start();
    QCOMPARE(opsdesk::testing::combo_labels(backup()->picker()), QStringList({u"X（9）"_s, u"Y（9）"_s}));
    QCOMPARE(backup()->picker()->selected_project()->id, QStringLiteral("b"));
  }

  void default_services_and_version_messages() {
    f_->add(QStringLiteral("cloud"), QStringLiteral("aTrust"), QStringLiteral("rir13.2.0.0"));
    f_->add(QStringLiteral("nine"), QStringLiteral("aTrust"), QStringLiteral("MDM9"));
    f_->add(QStringLiteral("unknown"), QStringLiteral("aTrust"), QStringLiteral("RIR13"));
    f_->start();
    ServiceTable* table = backup()->table();
    QCOMPARE(backup()->version_caption()->text(), QStringLiteral("MDM版本号：rir13.2.0.0"));
    QCOMPARE(table_column(table, 0), MDM_CLOUD_SERVICE_NAMES);
    QCOMPARE(cell(table, 2, 1), QStringLiteral("kelvor-cloud-shared-service-13.2.0.0.jar"));
    QCOMPARE(cell(table, 2, 2), QStringLiteral("/home/mdm/shared/"));
    // IdRole holds the row's service id as text; for row 10 it reads "10".
    QCOMPARE(table->model()->index(10, 0).data(ServiceTableModel::IdRole).toString(), QStringLiteral("10"));
    QCOMPARE(backup()->output()->toPlainText(), QString());

    // An MDM9 version gives a fixed list of 13 jars, all deployed under "/u02/jars/".
    choose(backup()->picker(), QStringLiteral("nine（MDM9）"));
    QCOMPARE(row_count(table), 13);
    QCOMPARE(table_column(table, 2), QStringList(13, QStringLiteral("/u02/jars/")));

    // "RIR13" lacks the full jar version, so the table is empty and the output area shows the
    // explanation instead of commands. Copy treats that text like any other and puts it on the
    // clipboard. Generate still finds no selected service and asks for one.
    choose(backup()->picker(), QStringLiteral("unknown（RIR13）"));
    QCOMPARE(row_count(table), 0);
    const QString message =
        QStringLiteral("当前 MDM 版本「RIR13」需要填写完整 jar 版本号，例如 rir13.2.0.0。");
    QCOMPARE(backup()->output()->toPlainText(), message);
    click(backup(), QStringLiteral("复制命令"));
    QCOMPARE(QGuiApplication::clipboard()->text(), message);
    click(backup(), QStringLiteral("生成命令"));
    QCOMPARE(f_->boxes.take(),
             (QList<Box>{{"information", f_->app.get(), "已复制", "备份命令已复制到剪贴板。"},
                         {"information", f_->app.get(), "请选择服务", "请先选择一个或多个 Java 服务包。"}}));
  }

  // Row 3 is clicked first and row 1 is added with Ctrl, yet the commands come out in table order,
  // row 1 then row 3. Each line renames a jar in place, appending the clock's compact date to the
  // same file name.
  void backup_commands_follow_table_order() {
    f_->add(QStringLiteral("cloud"), QStringLiteral("aTrust"), QStringLiteral("13.2.0.0"));
    f_->start();
    ServiceTable* table = backup()->table();
    click_row(table, 3);
    click_row(table, 1, Qt::ControlModifier);
    click(backup(), QStringLiteral("生成命令"));
    const QString commands = QStringLiteral(
        "mv /home/mdm/identity/kelvor-cloud-identity-13.2.0.0.jar "
        "/home/mdm/identity/kelvor-cloud-identity-13.2.0.0.jar20260713\n"
        "mv /home/mdm/rp-vz/kelvor-cloud-rp-vz-service-13.2.0.0.jar "
        "/home/mdm/rp-vz/kelvor-cloud-rp-vz-service-13.2.0.0.jar20260713");
    QCOMPARE(backup()->output()->toPlainText(), commands);  // the clock stands at 2026-07-13
    QVERIFY(f_->boxes.boxes.isEmpty());

    // Copying puts exactly the trimmed text on the clipboard, edits included.
    backup()->output()->appendPlainText(QStringLiteral("  \n\n"));
    backup()->output()->moveCursor(QTextCursor::Start);
    backup()->output()->insertPlainText(QStringLiteral(" \t"));
    click(backup(), QStringLiteral("复制命令"));
    QCOMPARE(QGuiApplication::clipboard()->text(), commands);

    // What the area holds is copied as it is: a no-break space names another directory.
    backup()->output()->set_text(QStringLiteral("mv '/u02/my\u00a0jars/a.jar' /x/\u2029"));
    click(backup(), QStringLiteral("复制命令"));
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("mv '/u02/my\u00a0jars/a.jar' /x/"));

    // A blank area asks for commands first and leaves the clipboard alone.
    backup()->output()->setPlainText(QStringLiteral(" \n "));
    QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
    // Discards the "copied" boxes from the earlier copies, so the next comparison holds only the
    // no-commands box.
    f_->boxes.take();
    click(backup(), QStringLiteral("复制命令"));
    QCOMPARE(f_->boxes.take(),
             (QList<Box>{{"information", f_->app.get(), "没有命令", "请先生成备份命令。"}}));
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));
  }

  // A control character in a value (typed, pasted or applied) never reaches the commands.
  void control_characters_are_refused_when_generating() {
    f_->add(QStringLiteral("cloud"), QStringLiteral("aTrust"), QStringLiteral("13.2.0.0"));
    f_->start();
    // The list is changed directly in the workspace rather than through the edit dialog. An ESC
    // character (U+001B) is placed in the first service's deploy directory.
    QList<ServiceConfig> list = services(Workspace::Services::backup);
    list[0].deploy_dir = QStringLiteral("/home/mdm/portal/") + QChar(0x1B) + QStringLiteral("[201~");
    f_->workspace().set_services(Workspace::Services::backup, list);
    click_row(backup()->table(), 0);
    backup()->output()->setPlainText(QStringLiteral("earlier"));
    click(backup(), QStringLiteral("生成命令"));
    // The error names the service, the field and the code point. The output area keeps its earlier
    // text instead of being cleared.
    QCOMPARE(f_->boxes.take(),
             (QList<Box>{{"error", f_->app.get(), "生成失败",
                          "服务「portal」的部署目录中含有不可见的控制字符 U+001B，不能生成命令。请检查并修改后重试。"}}));
    QCOMPARE(backup()->output()->toPlainText(), QStringLiteral("earlier"));
  }

  // A path copied from a chat program may hold characters that only look like ASCII: the page
  // asks first, "否" generates nothing, "是" generates with the ASCII form.
  void look_alike_paths_are_asked_about() {
    f_->add(QStringLiteral("cloud"), QStringLiteral("aTrust"), QStringLiteral("13.2.0.0"));
    f_->start();
    // Both slashes are full-width forms. The question marks each one with 【】 and offers the plain
    // ASCII path.
    migration()->source_dir()->setText(QStringLiteral("／data／new"));
    click_row(migration()->table(), 0);
    migration()->output()->setPlainText(QStringLiteral("earlier"));
    const QString question = QStringLiteral(
        "A下载目录「【／】data【／】new」中有外形像 ASCII 字符、实际不是的字符（已用【】标出），粘贴到服务器上"
        "会指向别的路径或执行失败。\n\n改用 ASCII 形式「/data/new」生成命令吗？选择“否”则不生成命令。");
    // answers holds the replies to question boxes in the order they are asked. One "no" ends the
    // first attempt at the look-alike question.
    f_->boxes.answers = {false};
    click(migration(), QStringLiteral("生成命令"));
    QCOMPARE(f_->boxes.take(), (QList<Box>{{"question", f_->app.get(), "路径中有易混淆的字符", question}}));
    QCOMPARE(migration()->output()->toPlainText(), QStringLiteral("earlier"));
    f_->boxes.answers = {true, true};
    click(migration(), QStringLiteral("生成命令"));
    QCOMPARE(f_->boxes.take().size(), 2);  // the look-alike, then the migration question
    QCOMPARE(migration()->output()->toPlainText(),
             QStringLiteral("mv /data/new/kelvor-cloud-portal-13.2.0.0.jar /home/mdm/portal/"));
    QCOMPARE(migration()->source_dir()->text(), QStringLiteral("／data／new"));  // the field stays as typed
  }

  // A "V9.5" version also selects the 13 MDM9 jars. Select-all plus generate gives one line per
  // jar, in MDM9_JARS order, each appending today's compact date.
  void select_all_on_mdm9_gives_thirteen_lines() {
    f_->add(QStringLiteral("nine"), QStringLiteral("aTrust"), QStringLiteral("V9.5"));
    f_->start();
    click(backup(), QStringLiteral("全选"));
    click(backup(), QStringLiteral("生成命令"));
    const QStringList lines = backup()->output()->toPlainText().split(u'\n');
    QCOMPARE(lines.size(), 13);
    for (qsizetype i = 0; i < lines.size(); ++i)
      QCOMPARE(lines[i], QStringLiteral("mv /u02/jars/%1 /u02/jars/%1%2").arg(MDM9_JARS[i], today()));
    // After clearing, the table has no selection at all.
    click(backup(), QStringLiteral("清空选择"));
    QVERIFY(!has_selection(backup()->table()));
  }

  // Generation checks the project, then a non-blank A directory, then at least one selected
  // service. Each click stops at the first check that fails, giving three different boxes over
  // three clicks. Only when all three pass does it ask for confirmation.
  void migration_checks_in_order_and_asks_first() {
    f_->start();
    migration()->source_dir()->setText(QStringLiteral("   "));
    click(migration(), QStringLiteral("生成命令"));
    f_->add(QStringLiteral("cloud"), QStringLiteral("aTrust"), QStringLiteral("rir13.2.0.0"));
    f_->app->refresh_projects();
    QCOMPARE(migration()->source_dir()->text(), QStringLiteral("   "));  // kept across refreshes
    click(migration(), QStringLiteral("生成命令"));
    // The surrounding spaces are trimmed. The inner space makes the command quote the source path
    // in single quotes.
    migration()->source_dir()->setText(QStringLiteral(" /data/new jars/ "));
    click(migration(), QStringLiteral("生成命令"));
    QCOMPARE(f_->boxes.take(),
             (QList<Box>{{"information", f_->app.get(), "请选择项目", "请先选择一个项目。"},
                         {"information", f_->app.get(), "请填写目录", "请填写 A 目录。"},
                         {"information", f_->app.get(), "请选择服务", "请先选择一个或多个 Java 服务包。"}}));

    const QString question = QStringLiteral(
        "文件迁移可能覆盖目标目录中已有的 jar 包。\n\n请确认已经优先完成备份，或已经生成并核对备份命令。\n\n"
        "是否继续生成迁移命令？");
    migration()->output()->setPlainText(QStringLiteral("earlier"));
    click_row(migration()->table(), 0);
    // The first "no" leaves the earlier output untouched. The second click is answered "yes" and
    // generates, so the same question is recorded twice.
    f_->boxes.answers = {false, true};
    click(migration(), QStringLiteral("生成命令"));
    QCOMPARE(migration()->output()->toPlainText(), QStringLiteral("earlier"));
    click(migration(), QStringLiteral("生成命令"));
    QCOMPARE(f_->boxes.take(), (QList<Box>{{"question", f_->app.get(), "迁移前确认", question},
                                           {"question", f_->app.get(), "迁移前确认", question}}));
    QCOMPARE(migration()->output()->toPlainText(),
             QStringLiteral("mv '/data/new jars/kelvor-cloud-portal-13.2.0.0.jar' /home/mdm/portal/"));
  }

  // Edits made in the dialog change only the backup page's list. Choosing the project again
  // replaces them with the defaults.
  void editing_a_service_changes_only_that_page() {
    f_->add(QStringLiteral("cloud"), QStringLiteral("aTrust"), QStringLiteral("rir13.2.0.0"));
    f_->start();
    ServiceTable* table = backup()->table();
    click_row(table, 0);
    click_row(table, 1, Qt::ControlModifier);
    // With two rows selected, edit refuses; it acts only when exactly one service is selected.
    click(backup(), QStringLiteral("编辑服务"));
    QCOMPARE(f_->boxes.take(),
             (QList<Box>{{"information", f_->app.get(), "请选择服务", "请先选择一个需要编辑的服务。"}}));

    click_row(table, 0);  // a double click starts with a click, which selects the row alone
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, row_rect(table, 0).center());
    // open_dialog finds the dialog the double click opened. Its title names the backup page, and
    // focus starts in the jar name field.
    auto* dialog = AppFixture::open_dialog<ServiceEditDialog>();
    QVERIFY(dialog);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("编辑备份服务"));
    QCOMPARE(dialog->focusWidget(), dialog->jar_name_field());
    QCOMPARE(dialog->deploy_dir_field()->text(), QStringLiteral("/home/mdm/portal/"));

    // The checks run in order, the first failing one reported; the dialog keeps what was typed.
    dialog->service_name_field()->setText(QStringLiteral("  "));
    dialog->jar_name_field()->clear();
    QTest::keyClick(dialog->jar_name_field(), Qt::Key_Return);
    dialog->service_name_field()->setText(QStringLiteral("门户"));
    QTest::keyClick(dialog->jar_name_field(), Qt::Key_Return);
    type_text(dialog->jar_name_field(), QStringLiteral(" x.jar "));
    dialog->deploy_dir_field()->setText(QStringLiteral(" "));
    QTest::keyClick(dialog->jar_name_field(), Qt::Key_Return);
    QCOMPARE(f_->boxes.take(), (QList<Box>{{"error", dialog, "保存失败", "服务名不能为空。"},
                                           {"error", dialog, "保存失败", "jar文件名不能为空。"},
                                           {"error", dialog, "保存失败", "部署目录不能为空。"}}));
    // After a failed save, the fields keep exactly what was typed, surrounding spaces included.
    QCOMPARE(dialog->jar_name_field()->text(), QStringLiteral(" x.jar "));

    // A successful save trims each value and ends the deploy directory with a slash: "
    // /data/mdm/portal  " is stored as "/data/mdm/portal/". The dialog is destroyed, and the
    // edited row stays selected.
    dialog->deploy_dir_field()->setText(QStringLiteral("  /data/mdm/portal  "));
    QPointer<QObject> alive(dialog);
    QTest::mouseClick(dialog->save_button(), Qt::LeftButton);
    QVERIFY(AppFixture::destroyed(alive));
    const ServiceConfig edited{QStringLiteral("门户"), QStringLiteral("x.jar"),
                               QStringLiteral("/data/mdm/portal/")};
    QCOMPARE(services(Workspace::Services::backup).first(), edited);
    QCOMPARE(cell(table, 0, 2), QStringLiteral("/data/mdm/portal/"));
    QVERIFY(table->selectionModel()->isRowSelected(0, {}));
    // The migration page's first service still has its default directory.
    QCOMPARE(services(Workspace::Services::migration).first().deploy_dir, QStringLiteral("/home/mdm/portal/"));

    // Choosing the same project again restores the defaults.
    choose(backup()->picker(), backup()->picker()->currentText());
    QCOMPARE(services(Workspace::Services::backup).first().jar_name, QStringLiteral("kelvor-cloud-portal-13.2.0.0.jar"));
  }
};

QTEST_MAIN(CommandPagesTest)
#include "test_command_pages.moc"
