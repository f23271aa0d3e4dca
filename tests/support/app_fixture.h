#pragma once

#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "app/ai_page.h"
#include "app/command_page.h"
#include "app/log_page.h"
#include "app/project_app.h"
#include "app/projects_page.h"
#include "storage/project_store.h"
#include "support/failing_secret_store.h"
#include "support/fixed_clock.h"
#include "support/recording_message_boxes.h"
#include "support/scripted_chat_transport.h"

namespace opsdesk::testing {

// A main window on a temporary data directory, an in-memory secret store that can fail on
// demand, recorded message boxes, a clock that stands still and a scripted chat service.
struct AppFixture {
  QTemporaryDir dir;
  FailingSecretStore secrets;
  RecordingMessageBoxes boxes;
  FixedClock clock;
  ScriptedChatTransport chat;
  ChatTransport* transport = &chat;  // what the window sends chat requests through
  ProjectStore store{secrets, dir.path()};
  std::unique_ptr<ProjectApp> app;

  ProjectApp& start() {
    app = std::make_unique<ProjectApp>(AppServices{secrets, boxes, clock, *transport, dir.path()});
    if (!QTest::qWaitForWindowActive(app.get())) qWarning("the main window did not become active");
    return *app;
  }

  Workspace& workspace() const { return app->workspace(); }
  ProjectsPage* projects_page() const { return page<ProjectsPage>(PageKey::projects); }
  CommandPage* backup_page() const { return page<CommandPage>(PageKey::backup); }
  CommandPage* migration_page() const { return page<CommandPage>(PageKey::migration); }
  AIPage* ai_page() const { return page<AIPage>(PageKey::ai); }
  LogPage* log_page() const { return page<LogPage>(PageKey::logs); }

  Project add(const QString& name, const QString& kind = QStringLiteral("aTrust"),
              const QString& version = QStringLiteral("MDM9"), const QString& user = {},
              const QString& password = {}) {
    return store.create_project({name, kind, version, user, password});
  }

  // The dialog that is open over the main window, if it is of type Dialog, once it is active.
  template <typename Dialog>
  static Dialog* open_dialog() {
    auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
    if (dialog && !QTest::qWaitForWindowActive(dialog)) return nullptr;
    return dialog;
  }

  // Lets a closed dialog's deferred destruction happen; true once it is gone.
  static bool destroyed(const QPointer<QObject>& object) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return object.isNull();
  }

 private:
  template <typename Page>
  Page* page(PageKey key) const {
    return qobject_cast<Page*>(app->page(key));
  }
};

// The button with that text on a page (or in any widget), or none.
inline QPushButton* find_button(const QWidget* parent, const QString& text) {
  for (QPushButton* button : parent->findChildren<QPushButton*>())
    if (button->text() == text) return button;
  return nullptr;
}

// Clicks the button with that text on a page; fails the test when there is none.
inline void click_button(const QWidget* parent, const QString& text) {
  QPushButton* button = find_button(parent, text);
  QVERIFY2(button, qPrintable(text));
  QTest::mouseClick(button, Qt::LeftButton);
}

}  // namespace opsdesk::testing
