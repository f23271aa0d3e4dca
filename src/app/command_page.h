#pragma once

#include <QList>

#include "app/page.h"
#include "commands/service_config.h"

class QLabel;
class QLineEdit;

namespace opsdesk {

class CommandOutput;
class ProjectApp;
class ProjectPicker;
class ServiceTable;

// The backup and migration pages: choose a project, see the default service packages of its
// MDM version, select and adjust rows, generate the commands and copy them. The page's service
// list is reloaded from the defaults whenever the page loads a project and is never saved.
class CommandPage : public Page {
  Q_OBJECT

 public:
  enum class Kind {
    backup,     // rename each jar in its directory with today's date appended
    migration,  // move each jar from the A directory into its deploy directory
  };

  CommandPage(ProjectApp& app, Kind kind);

  // Refills the picker from the main window's list; the picker then reloads the services.
  void refresh_projects();
  // Replaces the service list by the chosen project's defaults and clears the output.
  void load_services();
  void select_all_services();
  void clear_service_selection();
  void edit_service();
  void generate_commands();
  void copy_commands();

  // The page's service list, which the AI page may change; render_services() redraws it.
  QList<ServiceConfig>& services() { return services_; }
  void render_services();

  ProjectPicker* picker() const { return picker_; }
  QLabel* version_caption() const { return version_caption_; }
  ServiceTable* table() const { return table_; }
  CommandOutput* output() const { return output_; }
  QLineEdit* source_dir() const { return source_dir_; }  // migration page only

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* build_directory_section();
  QList<ServiceConfig> selected_records() const;

  ProjectApp& app_;
  const Kind kind_;
  QList<ServiceConfig> services_;
  ProjectPicker* picker_ = nullptr;
  QLabel* version_caption_ = nullptr;
  ServiceTable* table_ = nullptr;
  CommandOutput* output_ = nullptr;
  QLineEdit* source_dir_ = nullptr;
};

}  // namespace opsdesk
