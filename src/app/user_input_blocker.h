#pragma once

#include <QObject>

class QEventLoop;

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

// Runs `loop` until it quits, discarding user input meanwhile: the wait that the program gives
// the chat transport, so the window keeps repainting while a request runs but nothing the user
// does meanwhile takes effect, then or afterwards.
void wait_discarding_user_input(QEventLoop& loop);

}  // namespace opsdesk
