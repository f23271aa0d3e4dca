// The projects page and the project dialog, driven through their widgets.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTreeView>
#include <QtTest>

#include "app/project_dialog.h"
#include "app/projects_page.h"
#include "support/app_fixture.h"
#include "support/printing.h"
#include "support/test_files.h"
#include "support/typing.h"

using namespace Qt::Literals::StringLiterals;
using namespace opsdesk;
using opsdesk::testing::AppFixture;
using opsdesk::testing::FailingSecretStore;
using Box = opsdesk::testing::RecordingMessageBoxes::Box;
using opsdesk::testing::type_text;

namespace {

QStringList column(const QTreeView* tree, int column) {
  QStringList cells;
  for (int row = 0; row < tree->model()->rowCount(); ++row)
    cells << tree->model()->index(row, column).data().toString();
  return cells;
}

void select_row(QTreeView* tree, int row) {
  const QRect rect = tree->visualRect(tree->model()->index(row, 0));
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, rect.center());
}

// Clicks a check box on its box, not in the empty space of a wide layout cell.
void click_box(QCheckBox* box) { QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2)); }

// Chooses a VPN kind in the dialog's combo box with the keyboard, as a user would.
void choose_kind(QComboBox* kind, const QString& text) {
  kind->setFocus();
  while (kind->currentText() != text) {
    const int before = kind->currentIndex();
    QTest::keyClick(kind, kind->findText(text) > before ? Qt::Key_Down : Qt::Key_Up);
    QVERIFY(kind->currentIndex() != before);
  }
}

}  // namespace

// Counts the paint events of the main window and its widgets.
class PaintCounter : public QObject {
 public:
  PaintCounter() { QCoreApplication::instance()->installEventFilter(this); }
  int count = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const auto* widget = qobject_cast<QWidget*>(watched);
    if (event->type() == QEvent::Paint && widget && qobject_cast<ProjectApp*>(widget->window())) ++count;
    return false;
  }
};

class ProjectsPageTest : public QObject {
  Q_OBJECT

  std::unique_ptr<AppFixture> f_;
  ProjectsPage* page() const { return f_->projects_page(); }
  void click(const QString& text) { opsdesk::testing::click_button(page(), text); }
  QTreeView* tree() const { return page()->tree(); }

 private Q_SLOTS:
  void init() { f_ = std::make_unique<AppFixture>(); }
  void cleanup() { f_.reset(); }

  // The first listing may wait for the keyring: the window is painted before it starts.
  void window_is_painted_before_the_first_listing() {
    f_->add(QStringLiteral("A"), QStringLiteral("aTrust"), QStringLiteral("9"), QStringLiteral("u"),
            QStringLiteral("pw"));
    const PaintCounter paints;
    int paints_at_last_read = -1;  // the listing's (the AI settings are read earlier)
    f_->secrets.on_call = [&](FailingSecretStore::Operation operation) {
      if (operation == FailingSecretStore::Operation::Read) paints_at_last_read = paints.count;
    };
    f_->start();
    QVERIFY(paints_at_last_read > 0);
    QCOMPARE(column(tree(), 3), QStringList({u"**"_s}));
  }

  void table_shows_projects_with_masked_passwords() {
    f_->add(QStringLiteral("beta"), QStringLiteral("easy connect"), QStringLiteral("12"),
            QStringLiteral("u1"), QStringLiteral("abc"));
    f_->add(QStringLiteral("Alpha"), QStringLiteral("aTrust"), QStringLiteral("MDM9"), QStringLiteral("u2"),
            QStringLiteral("twelve chars"));
    f_->add(QStringLiteral("gamma"), NO_VPN, QStringLiteral("rir13.2.0.0"));
    f_->start();
    QCOMPARE(tree()->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("项目名称"));
    QCOMPARE(tree()->model()->headerData(4, Qt::Horizontal).toString(), QStringLiteral("MDM版本号"));
    QCOMPARE(column(tree(), 0), QStringList({u"Alpha"_s, u"beta"_s, u"gamma"_s}));
    QCOMPARE(tree()->model()->index(1, 0).data(Qt::ToolTipRole).toString(), u"beta"_s);
    QCOMPARE(column(tree(), 1), QStringList({u"aTrust"_s, u"easy connect"_s, u"无VPN"_s}));
    QCOMPARE(column(tree(), 2), QStringList({u"u2"_s, u"u1"_s, u""_s}));
    QCOMPARE(column(tree(), 3), QStringList({u"********"_s, u"***"_s, u""_s}));
    QCOMPARE(column(tree(), 4), QStringList({u"MDM9"_s, u"12"_s, u"rir13.2.0.0"_s}));
    QCOMPARE(page()->status_line()->text(), QStringLiteral("共 3 个项目，当前显示 3 个。"));
    QCOMPARE(masked_password(QStringLiteral("\U0001F600\U0001F600")), QStringLiteral("**"));
  }

// clang-format off
  void search_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("empty") << u""_s << QStringList({u"Straße"_s, u"web"_s, u"zeta"_s});
    QTest::newRow("blanks only") << u"   "_s << QStringList({u"Straße"_s, u"web"_s, u"zeta"_s});
    QTest::newRow("upper case and a blank") << u"ZETA "_s << QStringList({u"zeta"_s});
    QTest::newRow("full case folding") << u"STRASSE"_s << QStringList({u"Straße"_s});
    QTest::newRow("across name and kind") << u"web 网"_s << QStringList({u"web"_s});
    QTest::newRow("account") << u"OPS-7"_s << QStringList({u"zeta"_s});
    QTest::newRow("version") << u"13.2"_s << QStringList({u"web"_s});
    QTest::newRow("password is never searched") << "hunter2" << QStringList();
  }
// clang-format on
  void search() {
    QFETCH(QString, typed);
    QFETCH(QStringList, shown);
    f_->add(QStringLiteral("zeta"), QStringLiteral("aTrust"), QStringLiteral("9"), QStringLiteral("ops-7"),
            QStringLiteral("hunter2"));
    f_->add(QStringLiteral("Straße"), NO_VPN, QStringLiteral("12"));
    f_->add(QStringLiteral("web"), QStringLiteral("网页登录"), QStringLiteral("rir13.2.0.0"));
    f_->start();
    select_row(tree(), 0);
    type_text(page()->search_field(), typed);
    QTest::keyClick(page()->search_field(), Qt::Key_End);  // a key that changes nothing still redraws
    QCOMPARE(column(tree(), 0), shown);
    QVERIFY(tree()->selectionModel()->selectedRows().isEmpty());
    QCOMPARE(page()->status_line()->text(),
             QStringLiteral("共 3 个项目，当前显示 %1 个。").arg(shown.size()));
    // A refresh keeps the filter.
    f_->app->refresh_projects();
    QCOMPARE(column(tree(), 0), shown);
  }

  void add_project_through_the_dialog() {
    f_->start();
    click(QStringLiteral("新增"));
    auto* dialog = AppFixture::open_dialog<ProjectDialog>();
    QVERIFY(dialog);
    QPointer<QObject> alive(dialog);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("新增项目"));
    QCOMPARE(dialog->kind_field()->currentText(), QStringLiteral("aTrust"));
    QCOMPARE(dialog->focusWidget(), dialog->name_field());
    QCOMPARE(dialog->password_field()->echoMode(), QLineEdit::Password);

    type_text(dialog->name_field(), QStringLiteral(" 客户A "));
    choose_kind(dialog->kind_field(), QStringLiteral("FortiClient VPN"));
    type_text(dialog->user_field(), QStringLiteral(" ops "));
    type_text(dialog->password_field(), QStringLiteral(" pw "));
    click_box(dialog->show_password_box());
    QCOMPARE(dialog->password_field()->echoMode(), QLineEdit::Normal);
    type_text(dialog->version_field(), QStringLiteral("rir13.2.0.0"));
    dialog->cancel_button()->setFocus();
    QTest::keyClick(dialog->cancel_button(), Qt::Key_Return);  // Return saves, wherever the focus is

    QVERIFY(AppFixture::destroyed(alive));
    QCOMPARE(f_->workspace().projects().size(), 1);
    const Project saved = f_->workspace().projects().first();
    QCOMPARE(saved, (Project{saved.id, u"客户A"_s, u"FortiClient VPN"_s, u"rir13.2.0.0"_s, u"ops"_s, u" pw "_s}));
    QCOMPARE(column(tree(), 0), QStringList({u"客户A"_s}));
    QVERIFY(f_->boxes.boxes.isEmpty());
  }

  void rejected_save_keeps_the_dialog_open() {
    f_->add(QStringLiteral("Taken"));
    f_->start();
    click(QStringLiteral("新增"));
    auto* dialog = AppFixture::open_dialog<ProjectDialog>();
    type_text(dialog->name_field(), QStringLiteral("TAKEN"));
    type_text(dialog->version_field(), QStringLiteral("9"));
    QTest::keyClick(dialog->version_field(), Qt::Key_Return);
    QCOMPARE(f_->boxes.take(), (QList<Box>{{"error", dialog, "保存失败", "项目名称已存在。"}}));
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->name_field()->text(), QStringLiteral("TAKEN"));

    dialog->name_field()->setText(QStringLiteral("Fresh"));
    QPointer<QObject> alive(dialog);
    QTest::mouseClick(dialog->save_button(), Qt::LeftButton);
    QVERIFY(AppFixture::destroyed(alive));
    QCOMPARE(column(tree(), 0), QStringList({u"Fresh"_s, u"Taken"_s}));
  }

  void cancel_escape_and_close_button_save_nothing() {
    f_->start();
    for (const int way : {0, 1, 2}) {
      click(QStringLiteral("新增"));
      auto* dialog = AppFixture::open_dialog<ProjectDialog>();
      QPointer<QObject> alive(dialog);
      type_text(dialog->name_field(), QStringLiteral("x"));
      type_text(dialog->version_field(), QStringLiteral("9"));
      if (way == 0) QTest::mouseClick(dialog->cancel_button(), Qt::LeftButton);
      if (way == 1) QTest::keyClick(dialog->name_field(), Qt::Key_Escape);
      if (way == 2) dialog->close();  // the window's close button
      QVERIFY(AppFixture::destroyed(alive));
    }
    QVERIFY(f_->workspace().projects().isEmpty());
    QVERIFY(!QFileInfo::exists(f_->store.projects_path));
  }

  void failed_listing_after_a_save_is_shown_over_the_open_dialog() {
    f_->start();
    click(QStringLiteral("新增"));
    auto* dialog = AppFixture::open_dialog<ProjectDialog>();
    QPointer<QObject> alive(dialog);
    type_text(dialog->name_field(), QStringLiteral("A"));
    type_text(dialog->password_field(), QStringLiteral("pw"));
    type_text(dialog->version_field(), QStringLiteral("9"));
    // The save reads the old password once; the listing after it reads it again and fails.
    f_->secrets.fail(FailingSecretStore::Operation::Read, SecretStoreError::Kind::Unavailable, 1);
    QWidget* in_front = nullptr;
    f_->boxes.on_box = [&](const Box&) { in_front = QApplication::activeModalWidget(); };
    QTest::keyClick(dialog->name_field(), Qt::Key_Return);
    QCOMPARE(f_->boxes.take(),
             (QList<Box>{{"error", f_->app.get(), "读取失败",
                          "无法使用系统密钥环保存或读取 VPN 密码：secret store failure for the test"}}));
    QCOMPARE(in_front, dialog);
    QVERIFY(AppFixture::destroyed(alive));
    QCOMPARE(tree()->model()->rowCount(), 0);
    QCOMPARE(f_->store.list_projects().size(), 1);  // the save itself went through
  }

  void kind_rule_empties_and_disables_account_and_password() {
    const Project vpn = f_->add(QStringLiteral("A"), QStringLiteral("aTrust"), QStringLiteral("9"),
                                QStringLiteral("user"), QStringLiteral("secret"));
    f_->start();
    select_row(tree(), 0);
    click(QStringLiteral("编辑"));
    auto* dialog = AppFixture::open_dialog<ProjectDialog>();
    QCOMPARE(dialog->windowTitle(), QStringLiteral("编辑项目"));
    QCOMPARE(dialog->password_field()->text(), QStringLiteral("secret"));
    QCOMPARE(dialog->password_field()->echoMode(), QLineEdit::Password);
    click_box(dialog->show_password_box());

    choose_kind(dialog->kind_field(), NO_VPN);
    QCOMPARE(dialog->user_field()->text(), QString());
    QCOMPARE(dialog->password_field()->text(), QString());
    QVERIFY(!dialog->user_field()->isEnabled() && !dialog->password_field()->isEnabled());
    QVERIFY(!dialog->show_password_box()->isEnabled());
    QVERIFY(dialog->show_password_box()->isChecked());  // keeps its state while disabled
    QCOMPARE(dialog->password_field()->echoMode(), QLineEdit::Password);

    choose_kind(dialog->kind_field(), QStringLiteral("网页登录"));
    QVERIFY(dialog->user_field()->isEnabled() && dialog->password_field()->isEnabled());
    QCOMPARE(dialog->user_field()->text(), QString());  // what was emptied does not come back
    QCOMPARE(dialog->password_field()->echoMode(), QLineEdit::Normal);
    QTest::mouseClick(dialog->save_button(), Qt::LeftButton);
    QCOMPARE(*f_->store.get_project(vpn.id), (Project{vpn.id, u"A"_s, u"网页登录"_s, u"9"_s, {}, {}}));

    // A project without VPN opens with account and password disabled and empty.
    select_row(tree(), 0);
    f_->store.update_project(vpn.id, {QStringLiteral("A"), NO_VPN, QStringLiteral("9")});
    f_->app->refresh_projects();
    select_row(tree(), 0);
    QTest::mouseDClick(tree()->viewport(), Qt::LeftButton, {},
                       tree()->visualRect(tree()->model()->index(0, 0)).center());
    dialog = AppFixture::open_dialog<ProjectDialog>();
    QVERIFY(dialog);
    QVERIFY(!dialog->user_field()->isEnabled());
    QCOMPARE(dialog->kind_field()->currentText(), NO_VPN);
    QTest::keyClick(dialog, Qt::Key_Escape);
  }

  // Every page is a shortcut away, and the pages go round with Ctrl+Tab and Ctrl+Shift+Tab.
  void keyboard_reaches_every_page() {
    f_->start();
    const auto press = [this](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::ControlModifier) {
      QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : f_->app.get(), key, modifiers);
      return f_->app->current_page();
    };
    QCOMPARE(press(Qt::Key_4), PageKey::ai);
    QCOMPARE(press(Qt::Key_Tab), PageKey::logs);
    QCOMPARE(press(Qt::Key_Tab), PageKey::projects);
    QCOMPARE(press(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier), PageKey::logs);
    QCOMPARE(press(Qt::Key_2), PageKey::backup);
    QCOMPARE(press(Qt::Key_1), PageKey::projects);
    QVERIFY(f_->app->nav_button(PageKey::migration)->toolTip().contains(u"Ctrl+3"_s));

    // Tab leaves a multi-line area instead of typing a tab into it.
    QPlainTextEdit* listing = f_->ai_page()->input();
    f_->app->show_page(PageKey::ai);
    listing->setFocus();
    QTest::keyClick(listing, Qt::Key_Tab);
    QVERIFY(!listing->hasFocus());
    QCOMPARE(listing->toPlainText(), QString());
  }

  // In the table Return edits and Delete asks to delete; a double-click under the rows does nothing.
  void table_keys() {
    f_->add(QStringLiteral("A"));
    f_->start();
    QTest::mouseDClick(tree()->viewport(), Qt::LeftButton, {}, QPoint(20, tree()->viewport()->height() - 5));
    QTest::keyClick(tree(), Qt::Key_Delete);  // nothing selected: nothing happens
    QVERIFY(f_->boxes.boxes.isEmpty());
    QCOMPARE(QApplication::activeModalWidget(), nullptr);

    select_row(tree(), 0);
    QTest::keyClick(tree(), Qt::Key_Return);
    auto* dialog = AppFixture::open_dialog<ProjectDialog>();
    QVERIFY(dialog);
    QCOMPARE(dialog->name_field()->text(), QStringLiteral("A"));
    QPointer<QObject> alive(dialog);
    QTest::keyClick(dialog, Qt::Key_Escape);
    QVERIFY(AppFixture::destroyed(alive));

    f_->boxes.answers = {false};
    select_row(tree(), 0);
    QTest::keyClick(tree(), Qt::Key_Delete);
    QCOMPARE(f_->boxes.take(), (QList<Box>{{"question", f_->app.get(), "确认删除",
                                           "确定删除项目「A」吗？对应 VPN 账号密码也会删除。"}}));
  }

  void edit_and_delete_need_a_selection() {
    f_->add(QStringLiteral("A"));
    f_->start();
    click(QStringLiteral("编辑"));
    click(QStringLiteral("删除"));
    QCOMPARE(f_->boxes.take(),
             (QList<Box>{{"information", f_->app.get(), "请选择项目", "请先选择一个需要编辑的项目。"},
                         {"information", f_->app.get(), "请选择项目", "请先选择一个需要删除的项目。"}}));
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
  }

  void delete_asks_first_and_reports_failures() {
    const Project a = f_->add(QStringLiteral("A"), QStringLiteral("aTrust"), QStringLiteral("9"), {}, u"pw"_s);
    f_->add(QStringLiteral("B"));
    f_->start();
    const QString question = QStringLiteral("确定删除项目「A」吗？对应 VPN 账号密码也会删除。");

    f_->boxes.answers = {false};
    select_row(tree(), 0);
    click(QStringLiteral("删除"));
    QCOMPARE(f_->boxes.take(), (QList<Box>{{"question", f_->app.get(), "确认删除", question}}));
    QCOMPARE(column(tree(), 0), QStringList({u"A"_s, u"B"_s}));

    f_->secrets.fail(FailingSecretStore::Operation::Remove);
    select_row(tree(), 0);
    click(QStringLiteral("删除"));
    const QList<Box> failed = f_->boxes.take();
    QCOMPARE(failed.size(), 2);
    QCOMPARE(failed[1].title, QStringLiteral("删除失败"));
    QVERIFY(failed[1].text.startsWith(QStringLiteral("无法使用系统密钥环")));
    QCOMPARE(tree()->selectionModel()->selectedRows().size(), 1);  // not redrawn

    click(QStringLiteral("删除"));
    QCOMPARE(f_->boxes.take().size(), 1);
    QCOMPARE(column(tree(), 0), QStringList({u"B"_s}));
    QVERIFY(!f_->store.get_project(a.id));
    QVERIFY(tree()->selectionModel()->selectedRows().isEmpty());
  }

  void refresh_button_reloads_and_failed_listing_shows_nothing() {
    f_->add(QStringLiteral("A"));
    f_->start();
    f_->add(QStringLiteral("B"));
    select_row(tree(), 0);
    click(QStringLiteral("刷新"));
    QCOMPARE(column(tree(), 0), QStringList({u"A"_s, u"B"_s}));
    QVERIFY(tree()->selectionModel()->selectedRows().isEmpty());

    opsdesk::testing::write_bytes(f_->store.projects_path, "[1]");
    click(QStringLiteral("刷新"));
    QCOMPARE(f_->boxes.take(),
             (QList<Box>{{"error", f_->app.get(), "读取失败", "projects.json 中存在无效项目。"}}));
    QCOMPARE(tree()->model()->rowCount(), 0);
    QCOMPARE(page()->status_line()->text(), QStringLiteral("共 0 个项目，当前显示 0 个。"));
  }
};

QTEST_MAIN(ProjectsPageTest)
#include "test_projects_page.moc"
