/*
 * Base of the modal forms. The constructor prepares an empty field grid and the Save and Cancel
 * buttons; the form fills fields_ and then calls open_modal to lay out and show itself. Cancel,
 * Escape, closing the window and reject all go through close_modal, and Return or Enter call
 * save(). show_save_error reports a failed save and puts the focus back where it was.
 */
#include "app/form_dialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/message_boxes.h"
#include "app/modal_window.h"

namespace opsdesk {

FormDialog::FormDialog(QWidget* owner, const QString& title, MessageBoxes& message_boxes, int row_spacing)
    : QDialog(owner),
      owner_(owner),
      message_boxes_(message_boxes),
      fields_(new QGridLayout),
      save_button_(new QPushButton(QStringLiteral("保存"))),
      cancel_button_(new QPushButton(QStringLiteral("取消"))) {
  setWindowTitle(title);
  // Return is ours: no button may take it as the default button.
  for (QPushButton* button : {save_button_, cancel_button_}) {
    button->setAutoDefault(false);
    button->setDefault(false);
  }
  connect(save_button_, &QPushButton::clicked, this, [this] { save(); });
  connect(cancel_button_, &QPushButton::clicked, this, [this] { close_modal(this); });
  fields_->setHorizontalSpacing(8);
  fields_->setVerticalSpacing(row_spacing);
  // Column 1, the fields' column, takes all the extra width.
  fields_->setColumnStretch(1, 1);
}

// Assembles the outer layout around fields_ and the buttons, then hands activation and the first
// focus to activate_modal.
void FormDialog::open_modal(QWidget* focus) {
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(8);
  buttons->addStretch(1);
  buttons->addWidget(save_button_);
  buttons->addWidget(cancel_button_);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(14);
  column->addLayout(fields_);
  column->addLayout(buttons);
  column->setSizeConstraint(QLayout::SetFixedSize);  // not resizable
  activate_modal(this, owner_, focus);
}

void FormDialog::show_save_error(const QString& message) {
  // QPointer becomes null if the focused field is destroyed while the box is open, so the focus is
  // restored only to a live widget.
  const QPointer<QWidget> field = focusWidget();
  message_boxes_.error(this, QStringLiteral("保存失败"), message);
  // Without a window manager nobody gives the dialog the focus back once the box is gone.
  activateWindow();
  QApplication::setActiveWindow(this);
  if (field) field->setFocus(Qt::OtherFocusReason);
}

void FormDialog::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    // Key_Enter is the keypad's Enter; both save regardless of which widget has the focus.
    case Qt::Key_Enter:
      save();
      return;
    case Qt::Key_Escape:
      close_modal(this);
      return;
    default:
      // Every other key keeps QDialog's handling.
      QDialog::keyPressEvent(event);
  }
}

void FormDialog::closeEvent(QCloseEvent* event) {
  event->ignore();  // close_modal hides and destroys the dialog itself
  close_modal(this);
}

// Routes QDialog's own rejection through close_modal as well, so every closing path ends the same
// way.
void FormDialog::reject() { close_modal(this); }

}  // namespace opsdesk
