/*
 * Discards user input for the whole thread for as long as a UserInputBlocker lives, and offers a
 * scoped wait built on it. The constructor installs the blocker as an event filter on the
 * application object, which sees each event before its target does. is_user_input picks out the
 * input kinds, and the destructor removes the filter. wait_discarding_user_input ties the filter's
 * lifetime to one run of an event loop.
 */
#include "app/user_input_blocker.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>

namespace opsdesk {
namespace {

bool is_user_input(const QEvent& event) {
  switch (event.type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::NonClientAreaMouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::ShortcutOverride:
    case QEvent::InputMethod:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::TabletEnterProximity:
    case QEvent::TabletLeaveProximity:
    case QEvent::Gesture:
    case QEvent::GestureOverride:
    case QEvent::NativeGesture:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
      return true;
    case QEvent::Close:
      // The window manager's close button; the program's own close() calls still work.
      return event.spontaneous();
    default:
      return false;
  }
}

}  // namespace

UserInputBlocker::UserInputBlocker() {
  // Without an application object nothing is installed, and the blocker does nothing.
  if (QCoreApplication* application = QCoreApplication::instance()) application->installEventFilter(this);
}

UserInputBlocker::~UserInputBlocker() {
  if (QCoreApplication* application = QCoreApplication::instance()) application->removeEventFilter(this);
}

bool UserInputBlocker::eventFilter(QObject* /*watched*/, QEvent* event) {
  if (!is_user_input(*event)) return false;
  // An ignored close request tells the window system that the window stays open.
  event->ignore();
  // Returning true stops delivery, so the target never sees the event.
  return true;
}

void wait_discarding_user_input(QEventLoop& loop) {
  // Destroyed when exec() returns, so input flows again as soon as the loop quits.
  const UserInputBlocker blocker;
  loop.exec();
}

}  // namespace opsdesk
