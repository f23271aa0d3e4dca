#pragma once

#include <QDialog>

class QGridLayout;
class QPushButton;

namespace opsdesk {

class MessageBoxes;

// The frame every dialog of the program shares: a fixed-size window owned by the main window,
// fields in a grid with 16 pixels around it, "保存" and "取消" at the bottom right. Return saves
// wherever the focus is; Escape, the close button and "取消" close without saving. A save that
// fails shows "保存失败" over the dialog, which stays open with its input.
class FormDialog : public QDialog {
  Q_OBJECT

 public:
  // `row_spacing` is the vertical space between the rows of fields.
  FormDialog(QWidget* owner, const QString& title, MessageBoxes& message_boxes, int row_spacing);

  QPushButton* save_button() const { return save_button_; }
  QPushButton* cancel_button() const { return cancel_button_; }

 protected:
  // The grid for the dialog's rows: label in column 0, field in column 1.
  QGridLayout* fields() const { return fields_; }
  // Adds the button row, fixes the size and makes the dialog modal over its owner.
  void open_modal(QWidget* focus);
  void show_save_error(const QString& message);
  virtual void save() = 0;

  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  QWidget* owner_;
  MessageBoxes& message_boxes_;
  QGridLayout* fields_;
  QPushButton* save_button_;
  QPushButton* cancel_button_;
};

}  // namespace opsdesk
