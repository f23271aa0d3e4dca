#include "app/modal_window.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QLayout>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWindow>

namespace opsdesk {
namespace {

constexpr int kTopmostMilliseconds = 200;
constexpr int kRestoreDelayMilliseconds = 50;
const QString kKeeperName = QStringLiteral("opsdesk-modal-keeper");

// Division by two rounded towards minus infinity.
int half_down(int value) { return value >= 0 ? value / 2 : -((1 - value) / 2); }

void settle_layout(QWidget* window) {
  window->ensurePolished();
  if (QLayout* layout = window->layout()) layout->activate();
  if (!window->testAttribute(Qt::WA_Resized)) window->adjustSize();
}

void set_topmost(QWidget* window, bool topmost) {
  if (QWindow* handle = window->windowHandle()) handle->setFlag(Qt::WindowStaysOnTopHint, topmost);
}

// Brings the dialog back in front of its parent: lives as a child of the dialog, so its timers
// and filters end with it.
class ModalKeeper : public QObject {
 public:
  ModalKeeper(QDialog* dialog, QWidget* parent) : QObject(dialog), dialog_(dialog), parent_(parent) {
    setObjectName(kKeeperName);
    parent->installEventFilter(this);
    dialog->installEventFilter(this);
  }
  ~ModalKeeper() override {
    if (parent_) parent_->removeEventFilter(this);
  }

  void restore_dialog() {
    // A box that the dialog itself opened stands in front of it and keeps the focus.
    const QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal != dialog_) return;
    if (dialog_->isMinimized() || dialog_->isHidden()) dialog_->showNormal();
    dialog_->raise();
    dialog_->activateWindow();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == parent_) {
      const bool mapped_again =
          (event->type() == QEvent::Show && event->spontaneous()) ||
          (event->type() == QEvent::WindowStateChange && !(parent_->windowState() & Qt::WindowMinimized));
      if (mapped_again) QTimer::singleShot(0, this, [this] { restore_dialog(); });
    } else if (watched == dialog_ && event->type() == QEvent::WindowDeactivate) {
      QTimer::singleShot(kRestoreDelayMilliseconds, this, [this] { restore_dialog(); });
    }
    return false;
  }

 private:
  QDialog* dialog_;
  QPointer<QWidget> parent_;
};

}  // namespace

void center_window(QWidget* window, QWidget* parent) {
  settle_layout(window);
  QRect area;
  if (parent) {
    settle_layout(parent);
    area = parent->geometry();
  } else {
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    area = QRect(QPoint(0, 0), screen ? screen->size() : QSize());
  }
  const int x = area.x() + half_down(area.width() - window->width());
  const int y = area.y() + half_down(area.height() - window->height());
  window->move(std::max(x, 0), std::max(y, 0));
}

void activate_modal(QDialog* dialog, QWidget* parent, QWidget* focus) {
  if (dialog->parentWidget() != parent) dialog->setParent(parent, dialog->windowFlags() | Qt::Dialog);
  settle_layout(dialog);
  center_window(dialog, parent);
  dialog->setWindowModality(Qt::ApplicationModal);
  dialog->show();
  dialog->raise();

  set_topmost(dialog, true);
  QTimer::singleShot(kTopmostMilliseconds, dialog, [dialog] { set_topmost(dialog, false); });

  dialog->activateWindow();
  if (QWindow* handle = dialog->windowHandle()) handle->requestActivate();
  // The window system may take its time or refuse: the program's own input goes to the dialog now.
  QApplication::setActiveWindow(dialog);
  if (focus) focus->setFocus(Qt::ActiveWindowFocusReason);
  new ModalKeeper(dialog, parent);
}

void close_modal(QDialog* dialog) {
  delete dialog->findChild<QObject*>(kKeeperName, Qt::FindDirectChildrenOnly);
  dialog->hide();  // ends the modal grab
  dialog->deleteLater();
}

}  // namespace opsdesk
