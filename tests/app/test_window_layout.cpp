// The window at its sizes: every page whole and legible at the default and at the minimum size,
// table columns that fit their tables, a first size that fits on a small screen, and a name
// for screen readers on every field.
#include <QAccessible>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTextEdit>
#include <QTreeView>
#include <QTreeWidget>
#include <QtTest>

#include "app/command_output.h"
#include "app/project_dialog.h"
#include "app/project_picker.h"
#include "app/service_edit_dialog.h"
#include "app/service_table.h"
#include "app/table_layout.h"
#include "support/app_fixture.h"

using namespace Qt::Literals::StringLiterals;
using namespace opsdesk;
using opsdesk::testing::AppFixture;
using Box = opsdesk::testing::RecordingMessageBoxes::Box;

Q_DECLARE_METATYPE(PageKey)

namespace {

const QString kListingCaption =
    u"粘贴服务器 jar 列表或目录列表（MDM12/13 可使用 ps -ef | grep kelvor 获取服务列表）"_s;

// Lets every pending layout and resize happen.
void settle() {
  for (int i = 0; i < 4; ++i) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }
}

// How many whole lines of text an area shows at once, counted on a text of many short lines.
template <typename TextArea>
int visible_lines(TextArea* area) {
  QStringList lines;
  for (int i = 1; i <= 40; ++i) lines << QString::number(i);
  area->setPlainText(lines.join(u'\n'));
  settle();
  QTextCursor cursor(area->document());
  int shown = 0;
  do {
    if (area->cursorRect(cursor).bottom() >= area->viewport()->height()) break;
    ++shown;
  } while (cursor.movePosition(QTextCursor::NextBlock));
  return shown;
}

int visible_lines(QAbstractScrollArea* area) {
  if (auto* plain = qobject_cast<QPlainTextEdit*>(area)) return visible_lines(plain);
  return visible_lines(qobject_cast<QTextEdit*>(area));
}

AIResult recognised_services(int count) {
  AIResult result;
  for (int i = 0; i < count; ++i)
    result.services.append({u"mdm-service-%1"_s.arg(i), u"kelvor-cloud-mdm-service-%1-13.2.0.0.jar"_s.arg(i),
                            u"13.2.0.0"_s, u"/home/mdm/service-%1/"_s.arg(i), i % 2 == 0, u"版本与其他服务不一致"_s});
  return result;
}

// The text area of a combo box's closed state.
QRect combo_text_area(QComboBox* combo) {
  QStyleOptionComboBox option;
  option.initFrom(combo);
  return combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
}

// The names that a screen reader announces for the fields of `root` that take the focus, and
// what is wrong with them.
QStringList field_names(const QWidget* root, QStringList* problems) {
  QStringList names;
  for (QWidget* widget : root->findChildren<QWidget*>()) {
    if (!(widget->focusPolicy() & Qt::TabFocus)) continue;
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    const QString name = accessible ? accessible->text(QAccessible::Name) : QString();
    const QString what = QString::fromLatin1(widget->metaObject()->className());
    if (name.trimmed().isEmpty()) problems->append(what + u" has no name"_s);
    const bool input = qobject_cast<QLineEdit*>(widget) || qobject_cast<QComboBox*>(widget) ||
                       qobject_cast<QAbstractScrollArea*>(widget);
    if (!input || widget->window() != root->window()) continue;  // a choice's open list is its own window
    // Named after its label or section, not after what it happens to hold.
    if (widget->accessibleName().isEmpty()) problems->append(what + u" named only by its content: "_s + name);
    names.append(widget->accessibleName());
  }
  for (const QLabel* label : root->findChildren<QLabel*>())
    if (label->buddy() && label->buddy()->accessibleName() != label->text())
      problems->append(u"label "_s + label->text() + u" and its field disagree"_s);
  names.sort();
  return names;
}

}  // namespace

class WindowLayoutTest : public QObject {
  Q_OBJECT

  std::unique_ptr<AppFixture> f_;

 private Q_SLOTS:
  void init() { f_ = std::make_unique<AppFixture>(); }
  void cleanup() { f_.reset(); }

  // clang-format off
  void fitted_widths_data() {
    QTest::addColumn<int>("available");
    QTest::addColumn<QList<int>>("widths");
    QTest::newRow("room to spare") << 900 << QList<int>{230, 190, 160, 130, 150};
    QTest::newRow("just enough") << 860 << QList<int>{230, 190, 160, 130, 150};
    QTest::newRow("shares the loss, rounding to the first") << 760 << QList<int>{204, 168, 142, 114, 132};
    QTest::newRow("one column just above its minimum") << 680 << QList<int>{182, 151, 127, 102, 118};
    QTest::newRow("columns stop at their minimum") << 650 << QList<int>{172, 150, 120, 97, 111};
    QTest::newRow("not even the minimums fit") << 600 << QList<int>{160, 150, 120, 90, 110};
  }
  // clang-format on
  void fitted_widths() {
    QFETCH(int, available);
    QFETCH(QList<int>, widths);
    const QList<TableColumn> projects_table = {{u"项目名称"_s, 230, 160},
                                               {u"VPN登录方式"_s, 190, 150},
                                               {u"VPN账号"_s, 160, 120},
                                               {u"VPN密码"_s, 130, 90},
                                               {u"MDM版本号"_s, 150, 110}};
    QCOMPARE(opsdesk::fitted_widths(projects_table, available), widths);
  }

  // clang-format off
  void fit_on_screen_data() {
    QTest::addColumn<QSize>("wanted");
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QSize>("size");
    QTest::newRow("room") << QSize(1240, 760) << QSize(0, 0) << QRect(0, 0, 1920, 1050) << QSize(1240, 760);
    QTest::newRow("small screen") << QSize(1240, 760) << QSize(0, 0) << QRect(0, 0, 1024, 700) << QSize(1024, 700);
    QTest::newRow("small screen, framed") << QSize(1240, 760) << QSize(2, 30) << QRect(0, 0, 1024, 700) << QSize(1022, 670);
    QTest::newRow("scale 2 on 2560 x 1440 with a panel") << QSize(1240, 760) << QSize(0, 0) << QRect(0, 32, 1280, 688) << QSize(1240, 688);
    QTest::newRow("minimum on a small screen") << QSize(1080, 640) << QSize(0, 0) << QRect(0, 0, 1024, 700) << QSize(1024, 640);
  }
  // clang-format on
  void fit_on_screen() {
    QFETCH(QSize, wanted);
    QFETCH(QSize, frame);
    QFETCH(QRect, available);
    QFETCH(QSize, size);
    QCOMPARE(opsdesk::fit_on_screen(wanted, frame, available), size);
  }

  // clang-format off
  void pages_fit_the_window_data() {
    QTest::addColumn<QSize>("window");
    QTest::addColumn<PageKey>("key");
    for (const QSize size : {QSize(1240, 760), QSize(1080, 640)}) {
      for (const auto& [name, key] : {std::pair("projects", PageKey::projects), {"backup", PageKey::backup},
                                      {"migration", PageKey::migration}, {"ai", PageKey::ai}, {"logs", PageKey::logs}})
        QTest::addRow("%s %dx%d", name, size.width(), size.height()) << size << key;
    }
  }
  // clang-format on
  // Every page keeps its text areas at their line counts, scrolls up and down as a whole when
  // the window is too low for it, never needs to scroll sideways, and fits its table columns.
  void pages_fit_the_window() {
    QFETCH(QSize, window);
    QFETCH(PageKey, key);
    f_->add(u"华东电网"_s, u"aTrust"_s, u"rir13.2.0.0"_s, u"ops01"_s, u"secret"_s);
    ProjectApp& app = f_->start();
    f_->workspace().set_ai_result(recognised_services(11));
    app.resize(window);
    app.show_page(key);
    settle();
    QWidget* page = app.page(key);
    auto* frame = qobject_cast<QScrollArea*>(page->parentWidget()->parentWidget());
    QVERIFY(frame);
    QCOMPARE(page->width(), frame->viewport()->width());

    // Nothing stands beyond the page's right edge.
    for (QWidget* widget : page->findChildren<QWidget*>()) {
      const bool part = qobject_cast<QPushButton*>(widget) || qobject_cast<QLineEdit*>(widget) ||
                        qobject_cast<QComboBox*>(widget) || qobject_cast<QLabel*>(widget) ||
                        qobject_cast<QAbstractScrollArea*>(widget);
      if (!part || !widget->isVisibleTo(page) || qobject_cast<QAbstractScrollArea*>(widget->parentWidget()->parentWidget()))
        continue;
      QVERIFY2(widget->mapTo(page, QPoint(widget->width(), 0)).x() <= page->width(),
               qPrintable(widget->accessibleName() + QString::fromLatin1(widget->metaObject()->className())));
    }

    const std::pair<QAbstractScrollArea*, int> areas[] = {
        {f_->backup_page()->output(), 8},    {f_->migration_page()->output(), 8},
        {f_->ai_page()->input(), 8},         {f_->ai_page()->risk_output(), 10},
        {f_->log_page()->description(), 5}, {f_->log_page()->output(), 8}};
    for (const auto& [area, lines] : areas) {
      if (!page->isAncestorOf(area)) continue;
      const int shown = visible_lines(area);
      QVERIFY2(shown >= lines, qPrintable(u"%1 shows %2 lines"_s.arg(area->accessibleName()).arg(shown)));
    }

    // Every column of every table starts and ends within its table: no sideways scrolling.
    for (QTreeView* table : page->findChildren<QTreeView*>()) {
      const QHeaderView* header = table->header();
      for (int column = 0; column < header->count(); ++column) {
        QVERIFY(header->sectionViewportPosition(column) < table->viewport()->width());
        QVERIFY(header->sectionSize(column) >= header->minimumSectionSize());
      }
      QVERIFY2(header->length() <= table->viewport()->width(), qPrintable(table->accessibleName()));
    }

    if (key == PageKey::ai) {
      QTreeWidget* results = f_->ai_page()->result_table();
      const int row = results->visualRect(results->model()->index(0, 0)).height();
      QVERIFY(row > 0);
      QVERIFY2(results->viewport()->height() >= 6 * row, "the results table shows fewer than 6 rows");
    }
    if (key == PageKey::logs) {
      // The service choice shows its longest label whole.
      QComboBox* service = f_->log_page()->service_choice();
      int longest = 0;
      for (int i = 1; i < service->count(); ++i)
        if (service->itemText(i).size() > service->itemText(longest).size()) longest = i;
      service->setCurrentIndex(longest);
      settle();
      QVERIFY(combo_text_area(service).width() >= service->fontMetrics().horizontalAdvance(service->currentText()));
      QCOMPARE(service->toolTip(), service->currentText());
    }
    // Button texts keep some air to the edges.
    for (const QString& text : {u"复制JSON结果"_s, u"生成截取命令"_s}) {
      if (QPushButton* button = opsdesk::testing::find_button(page, text))
        QVERIFY((button->width() - button->fontMetrics().horizontalAdvance(text)) / 2 >= 10);
    }
  }

  // Tab into a field below the fold scrolls the page to it.
  void tab_scrolls_the_page_to_the_focus() {
    ProjectApp& app = f_->start();
    app.resize(1080, 640);
    app.show_page(PageKey::ai);
    settle();
    auto* frame = qobject_cast<QScrollArea*>(f_->ai_page()->parentWidget()->parentWidget());
    QCOMPARE(frame->verticalScrollBar()->value(), 0);
    QTreeWidget* results = f_->ai_page()->result_table();
    results->setFocus();
    QTest::keyClick(results, Qt::Key_Tab);
    QPlainTextEdit* risks = f_->ai_page()->risk_output();
    QCOMPARE(QApplication::focusWidget(), risks);
    // The area's text cursor, where typing goes, is on the screen.
    const QPoint cursor = risks->viewport()->mapTo(frame->viewport(), risks->cursorRect().bottomLeft());
    QVERIFY(frame->verticalScrollBar()->value() > 0);
    QVERIFY(frame->viewport()->rect().contains(cursor));
  }

  // The project choice keeps its width whatever the version caption beside it says.
  void project_picker_keeps_its_width() {
    const Project project = f_->add(u"A"_s, u"aTrust"_s, u"MDM9"_s);
    ProjectApp& app = f_->start();
    app.resize(1080, 640);
    app.show_page(PageKey::backup);
    settle();
    const int width = f_->backup_page()->picker()->width();
    for (const QString& version : {u"rir13.2.0.0"_s, u"MDM12"_s, u"9"_s}) {
      f_->store.update_project(project.id, {u"A"_s, u"aTrust"_s, version});
      app.refresh_projects();
      settle();
      QCOMPARE(f_->backup_page()->version_caption()->text(), u"MDM版本号："_s + version);
      QCOMPARE(f_->backup_page()->picker()->width(), width);
    }
  }

  // On a screen smaller than the window the window fits on it, and the projects page shows its
  // buttons and all its columns.
  void first_size_fits_a_small_screen() {
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    if (available.width() >= ProjectApp::DEFAULT_SIZE.width())
      QSKIP("needs a screen narrower than the window (run as test_window_layout_small_screen)");
    f_->add(u"华东电网"_s);
    ProjectApp& app = f_->start();
    settle();
    QVERIFY(app.frameGeometry().width() <= available.width());
    QVERIFY(app.frameGeometry().height() <= available.height());
    QVERIFY(app.minimumWidth() <= available.width() && app.minimumHeight() <= available.height());

    QPushButton* refresh = opsdesk::testing::find_button(f_->projects_page(), u"刷新"_s);
    QVERIFY(refresh->mapTo(&app, QPoint(refresh->width(), 0)).x() <= app.width());
    QTreeView* tree = f_->projects_page()->tree();
    QVERIFY(tree->header()->length() <= tree->viewport()->width());
    const QList<int> minimums = {160, 150, 120, 90, 110};
    for (int column = 0; column < minimums.size(); ++column)
      QVERIFY(tree->header()->sectionSize(column) >= minimums[column]);
  }

  // Every field, text area and table has a name that a screen reader announces: its label or
  // the caption of its section. Labels lead to their fields.
  void every_field_is_named() {
    f_->add(u"华东电网"_s, u"aTrust"_s, u"MDM9"_s);
    ProjectApp& app = f_->start();
    QStringList problems;
    field_names(&app, &problems);
    const QMap<PageKey, QStringList> expected = {
        {PageKey::projects, {u"搜索"_s, u"项目列表"_s}},
        {PageKey::backup, {u"项目"_s, u"Java服务包"_s, u"备份命令"_s}},
        {PageKey::migration, {u"项目"_s, u"A下载目录"_s, u"需要迁移的服务包"_s, u"迁移命令"_s}},
        {PageKey::ai,
         {u"API URL"_s, u"模型"_s, u"API Key"_s, u"项目"_s, kListingCaption, u"识别结果"_s, u"缺失/定制/风险提示"_s}},
        {PageKey::logs,
         {u"项目"_s, u"服务"_s, u"日期"_s, u"开始"_s, u"结束"_s, u"AI解析时间描述"_s, u"日志截取命令"_s}},
    };
    for (auto page = expected.cbegin(); page != expected.cend(); ++page) {
      QStringList names = page.value();
      names.sort();
      QCOMPARE(field_names(app.page(page.key()), &problems), names);
    }

    f_->projects_page()->add_project();
    auto* project_dialog = AppFixture::open_dialog<ProjectDialog>();
    QVERIFY(project_dialog);
    QCOMPARE(field_names(project_dialog, &problems),
             QStringList({u"MDM版本号"_s, u"VPN密码"_s, u"VPN登录方式"_s, u"VPN账号"_s, u"项目名称"_s}));
    QTest::keyClick(project_dialog, Qt::Key_Escape);

    app.show_page(PageKey::backup);
    f_->backup_page()->table()->selectionModel()->select(
        f_->backup_page()->table()->model()->index(0, 0),
        QItemSelectionModel::Select | QItemSelectionModel::Rows);
    f_->backup_page()->edit_service();
    auto* service_dialog = AppFixture::open_dialog<ServiceEditDialog>();
    QVERIFY(service_dialog);
    QCOMPARE(field_names(service_dialog, &problems), QStringList({u"jar文件名"_s, u"服务名"_s, u"部署目录"_s}));
    QTest::keyClick(service_dialog, Qt::Key_Escape);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u"; "_s)));
  }

  // When the "保存失败" box goes away without a window manager to hand the focus on, the field
  // that had it gets it back.
  void save_failure_gives_the_focus_back() {
    f_->add(u"A"_s);
    f_->start();
    f_->projects_page()->add_project();
    auto* dialog = AppFixture::open_dialog<ProjectDialog>();
    QVERIFY(dialog);
    dialog->name_field()->setText(u"A"_s);  // already taken
    dialog->version_field()->setText(u"9"_s);
    dialog->version_field()->setFocus();
    QCOMPARE(QApplication::focusWidget(), dialog->version_field());
    f_->boxes.on_box = [](const Box&) {
      // The box takes the focus and leaves nobody active when it closes.
      QWidget box;
      box.show();
      QApplication::setActiveWindow(&box);
      box.setFocus();
    };
    QTest::keyClick(dialog->version_field(), Qt::Key_Return);
    QCOMPARE(f_->boxes.take(), (QList<Box>{{"error", dialog, "保存失败", "项目名称已存在。"}}));
    QCOMPARE(QApplication::activeWindow(), dialog);
    QCOMPARE(QApplication::focusWidget(), dialog->version_field());
    QTest::keyClick(dialog, Qt::Key_Escape);
  }
};

QTEST_MAIN(WindowLayoutTest)
#include "test_window_layout.moc"
