#pragma once

#include <functional>
#include <optional>

#include "app/form_dialog.h"
#include "storage/project.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace opsdesk {

// Adds or edits one project. The save action takes the fields exactly as typed (the store trims
// them) and either returns or throws StorageError, which keeps the dialog open.
class ProjectDialog : public FormDialog {
  Q_OBJECT

 public:
  using OnSave = std::function<void(const ProjectFields&)>;

  // Shown at once, modal over `owner`, with the focus in the name field.
  ProjectDialog(QWidget* owner, const QString& title, OnSave on_save, MessageBoxes& message_boxes,
                const std::optional<Project>& project = std::nullopt);

  QLineEdit* name_field() const { return name_; }
  QComboBox* kind_field() const { return kind_; }
  QLineEdit* user_field() const { return user_; }
  QLineEdit* password_field() const { return password_; }
  QCheckBox* show_password_box() const { return show_password_; }
  QLineEdit* version_field() const { return version_; }

 protected:
  void save() override;

 private:
  // Without VPN there is no account and no password: both are emptied and disabled.
  void _sync_vpn_state();
  // The password shows in plain text only when ticked, and never without VPN.
  void _sync_password_visibility();

  OnSave on_save_;
  QLineEdit* name_;
  QComboBox* kind_;
  QLineEdit* user_;
  QLineEdit* password_;
  QCheckBox* show_password_;
  QLineEdit* version_;
};

}  // namespace opsdesk
