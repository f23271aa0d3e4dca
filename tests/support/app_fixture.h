#pragma once

#include <QApplication>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "app/project_app.h"
#include "storage/project_store.h"
#include "support/failing_secret_store.h"
#include "support/recording_message_boxes.h"

namespace opsdesk::testing {

// A main window on a temporary data directory, an in-memory secret store that can fail on
// demand, and recorded message boxes.
struct AppFixture {
  QTemporaryDir dir;
  FailingSecretStore secrets;
  RecordingMessageBoxes boxes;
  ProjectStore store{secrets, dir.path()};
  std::unique_ptr<ProjectApp> app;

  ProjectApp& start() {
    app = std::make_unique<ProjectApp>(dir.path(), secrets, boxes);
    if (!QTest::qWaitForWindowActive(app.get())) qWarning("the main window did not become active");
    return *app;
  }

  Project add(const QString& name, const QString& kind = QStringLiteral("aTrust"),
              const QString& version = QStringLiteral("MDM9"), const QString& user = {},
              const QString& password = {}) {
    return store.create_project(name, kind, version, user, password);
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
};

}  // namespace opsdesk::testing
