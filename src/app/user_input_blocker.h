#pragma once

#include <QObject>

namespace opsdesk {

// While it exists, discards every user input event delivered in this thread: mouse, wheel,
// keys, shortcuts, context menus, touch, tablet, gestures, input method text, drag and drop,
// and the window system's requests to close a window. Everything else (painting, timers,
// posted events, sockets) goes through. Unlike QEventLoop::ExcludeUserInputEvents, which only
// defers input until the loop ends, nothing discarded here reaches the window later.
class UserInputBlocker : public QObject {
 public:
  UserInputBlocker();
  ~UserInputBlocker() override;
  UserInputBlocker(const UserInputBlocker&) = delete;
  UserInputBlocker& operator=(const UserInputBlocker&) = delete;

  bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace opsdesk
