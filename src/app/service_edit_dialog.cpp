/*
 * Builds a three-field form for one service record and, on save, checks it and hands a new record
 * to the caller's callback. The constructor fills each row from the given record, then opens the
 * dialog modally. save() trims every field, stops at the first empty one with an error, and
 * otherwise passes the trimmed values to the callback before closing, with the deploy directory
 * first run through ensure_remote_directory.
 */
#include "app/service_edit_dialog.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

#include "app/modal_window.h"
#include "app/shared_looks.h"
#include "commands/shell_commands.h"

namespace opsdesk {
namespace {

QLineEdit* add_row(QGridLayout* grid, const QString& label, const QString& value) {
  auto* field = new QLineEdit(value);
  // 48 average characters of the field's own font, so the width grows with the font size.
  field->setMinimumWidth(field->fontMetrics().averageCharWidth() * 48);
  // The grid's row count is its next free row, so each call appends below the last.
  const int row = grid->rowCount();
  grid->addWidget(label_for(label, field), row, 0);
  grid->addWidget(field, row, 1);
  return field;
}

}  // namespace

ServiceEditDialog::ServiceEditDialog(QWidget* owner, const QString& title, const ServiceConfig& record,
                                     OnSave on_save, MessageBoxes& message_boxes)
    : FormDialog(owner, title, message_boxes, 6), on_save_(std::move(on_save)) {
  service_name_ = add_row(fields(), QStringLiteral("服务名"), record.service_name);
  jar_name_ = add_row(fields(), QStringLiteral("jar文件名"), record.jar_name);
  deploy_dir_ = add_row(fields(), QStringLiteral("部署目录"), record.deploy_dir);
  open_modal(jar_name_);
}

void ServiceEditDialog::save() {
  const QString service_name = service_name_->text().trimmed();
  const QString jar_name = jar_name_->text().trimmed();
  const QString deploy_dir = deploy_dir_->text().trimmed();
  // Checked in field order: only the first empty field is reported, and nothing is saved.
  if (service_name.isEmpty()) return show_save_error(QStringLiteral("服务名不能为空。"));
  if (jar_name.isEmpty()) return show_save_error(QStringLiteral("jar文件名不能为空。"));
  if (deploy_dir.isEmpty()) return show_save_error(QStringLiteral("部署目录不能为空。"));
  on_save_({service_name, jar_name, ensure_remote_directory(deploy_dir)});
  close_modal(this);
}

}  // namespace opsdesk
