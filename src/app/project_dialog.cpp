/*
 * Builds the add/edit project form as a two-column grid of five fields, filled from the given
 * project or from an empty one, with the password field and its show-password tick box stacked in
 * one cell. Choosing a kind re-runs the VPN sync, which empties and disables the account and
 * password when the kind is NO_VPN. Ticking the box only changes how the password echoes. Saving
 * hands the typed fields to the callback; a StorageError shows a message and leaves the dialog
 * open, otherwise it closes.
 */
#include "app/project_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "app/shared_looks.h"
#include "app/modal_window.h"

namespace opsdesk {
namespace {

// A width of `count` average characters in the widget's own font, so minimum widths follow the
// font size: with an average of 7 pixels, 36 characters give 252 pixels.
int characters(const QWidget* widget, int count) { return widget->fontMetrics().averageCharWidth() * count; }

QLineEdit* make_field(const QString& value) {
  auto* field = new QLineEdit(value);
  field->setMinimumWidth(characters(field, 36));
  return field;
}

}  // namespace

ProjectDialog::ProjectDialog(QWidget* owner, const QString& title, OnSave on_save,
                             MessageBoxes& message_boxes, const std::optional<Project>& project)
    : FormDialog(owner, title, message_boxes, 12),
      on_save_(std::move(on_save)) {  // 6 above and below each row
  const Project initial = project.value_or(Project{});
  name_ = make_field(initial.project_name);
  kind_ = new QComboBox;
  kind_->addItems(VPN_TYPES);
  kind_->setMinimumWidth(characters(kind_, 33));
  // indexOf gives -1 for a kind that is not in VPN_TYPES, such as the empty kind of a new project;
  // max turns that into 0, the first entry.
  kind_->setCurrentIndex(
      std::max(0, int(VPN_TYPES.indexOf(initial.vpn_type))));  // a missing kind is "aTrust"
  user_ = make_field(initial.vpn_user);
  password_ = make_field(initial.vpn_password);
  mask_with_stars(password_);
  show_password_ = new QCheckBox(QStringLiteral("显示密码"));
  version_ = make_field(initial.mdm_version);

  QGridLayout* grid = fields();
  // Each call appends its row below the rows already in the grid, so rows appear in call order. A
  // label is added only when its text is not empty.
  const auto add_row = [grid](const QString& label, QWidget* field) {
    const int row = grid->rowCount();
    if (!label.isEmpty()) grid->addWidget(label_for(label, field), row, 0);
    grid->addWidget(field, row, 1);
  };
  add_row(QStringLiteral("项目名称"), name_);
  add_row(QStringLiteral("VPN登录方式"), kind_);
  add_row(QStringLiteral("VPN账号"), user_);
  // The tick box stands 6 pixels under the password field, closer than the rows.
  auto* password_column = new QVBoxLayout;
  password_column->setSpacing(6);
  password_column->addWidget(password_);
  password_column->addWidget(show_password_);
  // The password row is placed by hand because its field cell holds a layout rather than a widget.
  // The label is aligned to the top so that it lines up with the field, not with the middle of the
  // field and tick box.
  const int password_row = grid->rowCount();
  grid->addWidget(label_for(QStringLiteral("VPN密码"), password_), password_row, 0, Qt::AlignTop | Qt::AlignLeft);
  grid->addLayout(password_column, password_row, 1);
  add_row(QStringLiteral("MDM版本号"), version_);

  // activated fires only on a choice by the user, not on setCurrentIndex, so the constructor runs
  // the sync once itself below for the starting kind.
  connect(kind_, &QComboBox::activated, this, [this] { _sync_vpn_state(); });
  connect(show_password_, &QCheckBox::toggled, this, [this] { _sync_password_visibility(); });
  // A project saved without VPN opens with its account and password already emptied and disabled.
  _sync_vpn_state();
  open_modal(name_);
}

void ProjectDialog::_sync_vpn_state() {
  const bool vpn = kind_->currentText() != NO_VPN;
  if (!vpn) {
    user_->clear();
    password_->clear();
  }
  for (QWidget* field : {static_cast<QWidget*>(user_), static_cast<QWidget*>(password_),
                         static_cast<QWidget*>(show_password_)})
    field->setEnabled(vpn);
  // Visibility is worked out again after every enable or disable, so switching to no VPN also
  // forces starred echo even while the box is ticked.
  _sync_password_visibility();
}

void ProjectDialog::_sync_password_visibility() {
  const bool plain = kind_->currentText() != NO_VPN && show_password_->isChecked();
  password_->setEchoMode(plain ? QLineEdit::Normal : QLineEdit::Password);
}

void ProjectDialog::save() {
  try {
    // The braces fill ProjectFields in member order (name, kind, version, user, password), so this
    // order has to follow that struct. The texts go untrimmed.
    on_save_({name_->text(), kind_->currentText(), version_->text(), user_->text(), password_->text()});
  } catch (const StorageError& error) {
    show_save_error(error.message());
    return;
  }
  // Reached only when the callback returned without throwing.
  close_modal(this);
}

}  // namespace opsdesk
