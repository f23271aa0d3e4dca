#include "app/message_boxes.h"

#include <QMessageBox>

namespace opsdesk {
namespace {

// Messages carry outside text (file contents, the AI service's answers, project names): they
// are shown as typed, never as rich text.
QMessageBox::StandardButton show_box(QWidget* owner, QMessageBox::Icon icon, const QString& title,
                                     const QString& text, QMessageBox::StandardButtons buttons) {
  QMessageBox box(icon, title, text, buttons, owner);
  box.setTextFormat(Qt::PlainText);
  if (buttons & QMessageBox::Yes) box.setDefaultButton(QMessageBox::Yes);
  return QMessageBox::StandardButton(box.exec());
}

}  // namespace

void QtMessageBoxes::information(QWidget* owner, const QString& title, const QString& text) {
  show_box(owner, QMessageBox::Information, title, text, QMessageBox::Ok);
}

void QtMessageBoxes::error(QWidget* owner, const QString& title, const QString& text) {
  show_box(owner, QMessageBox::Critical, title, text, QMessageBox::Ok);
}

bool QtMessageBoxes::question(QWidget* owner, const QString& title, const QString& text) {
  return show_box(owner, QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No) ==
         QMessageBox::Yes;
}

}  // namespace opsdesk
