// The main window: start-up, navigation, the "读取失败" box and the modal dialog behaviour.
#include <QDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

#include "app/message_boxes.h"
#include "app/modal_window.h"
#include "app/project_app.h"
#include "support/fixed_clock.h"
#include "support/memory_secret_store.h"
#include "support/recording_message_boxes.h"
#include "support/scripted_chat_transport.h"
#include "support/test_files.h"

using namespace Qt::Literals::StringLiterals;
using namespace opsdesk;
using opsdesk::testing::RecordingMessageBoxes;
using Box = RecordingMessageBoxes::Box;

Q_DECLARE_METATYPE(PageKey)

namespace {

bool has_color(const QImage& image, const QColor& color) {
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixelColor(x, y).rgb() == color.rgb()) return true;
  return false;
}

// A fixed-size dialog with one field, as the project and service dialogs are.
QDialog* make_dialog(QWidget* parent, QSize size, QLineEdit** field) {
  auto* dialog = new QDialog(parent);
  *field = new QLineEdit(dialog);
  auto* layout = new QVBoxLayout(dialog);
  layout->addWidget(*field);
  dialog->setFixedSize(size);
  return dialog;
}

}  // namespace

class MainWindowTest : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;
  MemorySecretStore secrets_;
  RecordingMessageBoxes boxes_;
  opsdesk::testing::FixedClock clock_;
  opsdesk::testing::ScriptedChatTransport chat_;

  std::unique_ptr<ProjectApp> make_app() {
    return std::make_unique<ProjectApp>(AppServices{secrets_, boxes_, clock_, chat_, dir_.path()});
  }

 private Q_SLOTS:
  void init() {
    QFile::remove(dir_.filePath(QStringLiteral("projects.json")));
    boxes_.boxes.clear();
  }

  void window_frame_and_icon() {
    const auto app = make_app();
    QCOMPARE(app->windowTitle(), QStringLiteral("运维项目管理"));
    QCOMPARE(app->size(), QSize(1240, 760));
    QCOMPARE(app->minimumSize(), QSize(1080, 640));
    QVERIFY(app->isVisible());
    QCOMPARE(app->page_title(), QStringLiteral("项目管理"));
    QCOMPARE(app->current_page(), PageKey::projects);
    QVERIFY(boxes_.boxes.isEmpty());

    const QImage icon = app->windowIcon().pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(icon.size(), QSize(16, 16));
    const QColor blue(QStringLiteral("#2563eb")), white(Qt::white);
    QCOMPARE(icon.pixelColor(0, 0).alpha(), 0);
    QCOMPARE(icon.pixelColor(3, 2), blue);
    QCOMPARE(icon.pixelColor(12, 13), blue);
    QCOMPARE(icon.pixelColor(13, 13).alpha(), 0);
    QCOMPARE(icon.pixelColor(5, 4), white);
    QCOMPARE(icon.pixelColor(10, 9), white);
    QCOMPARE(icon.pixelColor(5, 6), blue);
    QCOMPARE(icon.pixelColor(7, 12), white);
    QCOMPARE(icon.pixelColor(7, 13), blue);  // the last bar is one pixel high
    QCOMPARE(QApplication::windowIcon().cacheKey(), app->windowIcon().cacheKey());
  }

// clang-format off
  void navigation_data() {
    QTest::addColumn<PageKey>("key");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("title");
    QTest::newRow("backup") << PageKey::backup << "备份命令" << "备份命令生成";
    QTest::newRow("migration") << PageKey::migration << "文件迁移" << "文件迁移命令生成";
    QTest::newRow("ai") << PageKey::ai << "AI服务识别" << "AI服务识别";
    QTest::newRow("logs") << PageKey::logs << "日志截取" << "日志截取命令生成";
    QTest::newRow("projects") << PageKey::projects << "项目管理" << "项目管理";
  }
// clang-format on
  void navigation() {
    QFETCH(PageKey, key);
    QFETCH(QString, button);
    QFETCH(QString, title);
    const auto app = make_app();
    app->show_page(PageKey::logs == key ? PageKey::ai : PageKey::logs);
    QPushButton* nav = app->nav_button(key);
    QCOMPARE(nav->text(), button);

    // The active state (pressed or hovered) has its own background, another one for the current page.
    QTest::mousePress(nav, Qt::LeftButton);
    QCOMPARE(nav->grab().toImage().pixelColor(3, 3), QColor(QStringLiteral("#f1f5f9")));
    QTest::mouseRelease(nav, Qt::LeftButton);
    QTest::mousePress(nav, Qt::LeftButton);
    QCOMPARE(nav->grab().toImage().pixelColor(3, 3), QColor(QStringLiteral("#dbeafe")));
    QTest::mouseRelease(nav, Qt::LeftButton);
    QCOMPARE(app->page_title(), title);
    QCOMPARE(app->current_page(), key);
    QVERIFY(app->page(key)->isVisible());

    for (const PageKey other :
         {PageKey::projects, PageKey::backup, PageKey::migration, PageKey::ai, PageKey::logs}) {
      const QImage image = app->nav_button(other)->grab().toImage();
      const bool current = other == key;
      QCOMPARE(image.pixelColor(3, 3), QColor(current ? "#eaf2ff" : "#fbfdff"));
      QVERIFY(has_color(image, QColor(current ? "#1d4ed8" : "#475569")));
      if (!current) QVERIFY(!app->page(other)->isVisible());
    }
  }

  void faulty_projects_file_shows_reading_failure() {
    opsdesk::testing::write_bytes(dir_.filePath(QStringLiteral("projects.json")), "{}");
    const auto app = make_app();
    QCOMPARE(boxes_.boxes,
             (QList<Box>{{"error", app.get(), "读取失败", "projects.json 格式错误，应为项目数组。"}}));
    QVERIFY(app->workspace().projects().isEmpty());

    // The next refresh tries again.
    QFile::remove(dir_.filePath(QStringLiteral("projects.json")));
    ProjectStore(secrets_, dir_.path()).create_project({QStringLiteral("A"), QStringLiteral("aTrust"), u"9"_s});
    app->refresh_projects();
    QCOMPARE(app->workspace().projects().size(), 1);
    QCOMPARE(boxes_.boxes.size(), 1);
  }

// clang-format off
  // The question before the key leaves unencrypted names the address, never its credentials.
  void plain_key_question() {
    const auto app = make_app();
    boxes_.answers = {false, true};
    const QUrl url(QStringLiteral("http://user:secret@gateway.internal:8080/v1/chat/completions"));
    QCOMPARE(ask_plain_key_consent(boxes_, app.get(), url), false);
    QCOMPARE(ask_plain_key_consent(boxes_, app.get(), url), true);
    const QString text = QStringLiteral(
        "接口地址 http://gateway.internal:8080/v1/chat/completions 没有使用 HTTPS 加密。继续请求会把 API Key "
        "以明文发往该服务器，途经的网络和代理都能看到它。\n\n是否仍然发送？");
    QCOMPARE(boxes_.boxes, (QList<Box>{{"question", app.get(), "以明文发送 API Key？", text},
                                       {"question", app.get(), "以明文发送 API Key？", text}}));
  }

  void center_window_placement_data() {
    QTest::addColumn<QRect>("parent");
    QTest::addColumn<QSize>("dialog");
    QTest::addColumn<QPoint>("position");
    QTest::newRow("smaller") << QRect(100, 80, 400, 300) << QSize(200, 100) << QPoint(200, 180);
    QTest::newRow("odd difference rounds down") << QRect(100, 80, 400, 300) << QSize(201, 101) << QPoint(199, 179);
    QTest::newRow("larger by one rounds to minus one") << QRect(100, 80, 400, 300) << QSize(401, 301) << QPoint(99, 79);
    QTest::newRow("much larger clamps at 0") << QRect(100, 80, 400, 300) << QSize(1000, 800) << QPoint(0, 0);
    QTest::newRow("parent at the top left") << QRect(0, 0, 400, 300) << QSize(401, 200) << QPoint(0, 50);
  }
// clang-format on
  void center_window_placement() {
    QFETCH(QRect, parent);
    QFETCH(QSize, dialog);
    QFETCH(QPoint, position);
    QWidget owner;
    owner.setGeometry(parent);
    QLineEdit* field = nullptr;
    std::unique_ptr<QDialog> window(make_dialog(&owner, dialog, &field));
    center_window(window.get(), &owner);
    QCOMPARE(window->pos(), position);
    QCOMPARE(window->size(), dialog);
  }

  void modal_dialog_opens_in_front_and_closes() {
    const auto app = make_app();
    app->setGeometry(50, 40, 1240, 760);
    QVERIFY(QTest::qWaitForWindowActive(app.get()));  // as when the user opens a dialog
    QLineEdit* field = nullptr;
    QPointer<QDialog> dialog = make_dialog(app.get(), QSize(300, 120), &field);
    activate_modal(dialog, app.get(), field);
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->windowModality(), Qt::ApplicationModal);
    QCOMPARE(QApplication::activeModalWidget(), dialog.data());
    QCOMPARE(dialog->windowHandle()->transientParent(), app->windowHandle());
    QCOMPARE(dialog->pos(), QPoint(50 + 470, 40 + 320));
    QVERIFY(QTest::qWaitForWindowActive(dialog));
    QCOMPARE(QApplication::focusWidget(), field);
    QVERIFY(dialog->windowHandle()->flags() & Qt::WindowStaysOnTopHint);
    QTRY_VERIFY_WITH_TIMEOUT(!(dialog->windowHandle()->flags() & Qt::WindowStaysOnTopHint), 2000);

    close_modal(dialog);
    QVERIFY(!dialog->isVisible());
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    QTRY_VERIFY(dialog.isNull());
  }

  void modal_dialog_comes_back_in_front() {
    const auto app = make_app();
    QLineEdit* field = nullptr;
    QPointer<QDialog> dialog = make_dialog(app.get(), QSize(300, 120), &field);
    activate_modal(dialog, app.get(), field);

    // 50 ms after losing the focus.
    dialog->hide();
    QEvent deactivate(QEvent::WindowDeactivate);
    QApplication::sendEvent(dialog, &deactivate);
    QVERIFY(!dialog->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(dialog->isVisible(), 2000);

    // When the main window is restored after being minimised.
    dialog->hide();
    app->setWindowState(Qt::WindowMinimized);
    app->setWindowState(Qt::WindowNoState);
    QTRY_VERIFY_WITH_TIMEOUT(dialog->isVisible(), 2000);

    // Not after the dialog has closed.
    close_modal(dialog);
    QApplication::sendEvent(dialog, &deactivate);
    app->setWindowState(Qt::WindowMinimized);
    app->setWindowState(Qt::WindowNoState);
    QTRY_VERIFY(dialog.isNull());
  }
};

QTEST_MAIN(MainWindowTest)
#include "test_main_window.moc"
