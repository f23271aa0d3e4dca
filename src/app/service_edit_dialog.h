#pragma once

#include <functional>

#include "app/form_dialog.h"
#include "commands/service_config.h"

class QLineEdit;

namespace opsdesk {

// Edits one service record of the backup or migration page for the occasion. On save the
// callback receives a new record; the record handed in is never changed.
class ServiceEditDialog : public FormDialog {
  Q_OBJECT

 public:
  using OnSave = std::function<void(const ServiceConfig&)>;

  // Shown at once, modal over `owner`, with the focus in the jar file name field.
  ServiceEditDialog(QWidget* owner, const QString& title, const ServiceConfig& record, OnSave on_save,
                    MessageBoxes& message_boxes);

  QLineEdit* service_name_field() const { return service_name_; }
  QLineEdit* jar_name_field() const { return jar_name_; }
  QLineEdit* deploy_dir_field() const { return deploy_dir_; }

 protected:
  void save() override;

 private:
  OnSave on_save_;
  QLineEdit* service_name_;
  QLineEdit* jar_name_;
  QLineEdit* deploy_dir_;
};

}  // namespace opsdesk
