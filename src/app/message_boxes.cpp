#include "app/message_boxes.h"

#include <QMessageBox>

namespace opsdesk {

void QtMessageBoxes::information(QWidget* owner, const QString& title, const QString& text) {
  QMessageBox::information(owner, title, text);
}

void QtMessageBoxes::error(QWidget* owner, const QString& title, const QString& text) {
  QMessageBox::critical(owner, title, text);
}

bool QtMessageBoxes::question(QWidget* owner, const QString& title, const QString& text) {
  return QMessageBox::question(owner, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) ==
         QMessageBox::Yes;
}

}  // namespace opsdesk
