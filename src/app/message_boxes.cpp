/*
 * Shows the three kinds of box through one helper that builds a QMessageBox over its owner, runs
 * it modally and returns the button pressed; the consent question is built on top of the question
 * box.
 */
#include "app/message_boxes.h"

#include <QMessageBox>
#include <QUrl>

namespace opsdesk {
namespace {

// Messages carry outside text (file contents, the AI service's answers, project names): they
// are shown as typed, never as rich text.
QMessageBox::StandardButton show_box(QWidget* owner, QMessageBox::Icon icon, const QString& title,
                                     const QString& text, QMessageBox::StandardButtons buttons) {
  QMessageBox box(icon, title, text, buttons, owner);
  box.setTextFormat(Qt::PlainText);
  // Only the question box has Yes, so Return answers yes there.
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

bool ask_plain_key_consent(MessageBoxes& message_boxes, QWidget* owner, const QUrl& url) {
  // The address is shown without user name or password, so none of it appears in the box.
  return message_boxes.question(
      owner, QStringLiteral("以明文发送 API Key？"),
      QStringLiteral("接口地址 %1 没有使用 HTTPS 加密。继续请求会把 API Key 以明文发往该服务器，途经的网络和代理都能看到它。"
                     "\n\n是否仍然发送？")
          .arg(url.toDisplayString(QUrl::RemoveUserInfo)));
}

}  // namespace opsdesk
