#pragma once

#include <QString>

class QUrl;
class QWidget;

namespace opsdesk {

// Every message box of the program goes through this interface, so that tests can record the
// boxes and script the answers. Each box is modal and belongs to `owner`.
class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  virtual void information(QWidget* owner, const QString& title, const QString& text) = 0;
  virtual void error(QWidget* owner, const QString& title, const QString& text) = 0;
  // A yes/no question; true for yes.
  virtual bool question(QWidget* owner, const QString& title, const QString& text) = 0;
};

// The real boxes, shown with QMessageBox.
class QtMessageBoxes : public MessageBoxes {
 public:
  void information(QWidget* owner, const QString& title, const QString& text) override;
  void error(QWidget* owner, const QString& title, const QString& text) override;
  bool question(QWidget* owner, const QString& title, const QString& text) override;
};

// Asks, over `owner`, whether the API key may go to `url` unencrypted (a plain http:// address
// on another machine); true for yes.
bool ask_plain_key_consent(MessageBoxes& message_boxes, QWidget* owner, const QUrl& url);

}  // namespace opsdesk
