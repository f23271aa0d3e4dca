#pragma once

#include <QList>

#include "app/page.h"
#include "commands/service_config.h"

class QLabel;
class QLineEdit;

namespace opsdesk {

class Clock;
class CommandOutput;
class ProjectPicker;
class ServiceTable;

// The backup and migration pages: choose a project, see the default service packages of its
// MDM version, select and adjust rows, generate the commands and copy them. The page's service
// list lives in the workspace; it is reloaded from the defaults whenever the page loads a
// project and is never saved.
class CommandPage : public Page {
  Q_OBJECT

 public:
  enum class Kind {
    backup,     // rename each jar in its directory with today's date appended
    migration,  // move each jar from the A directory into its deploy directory
  };

  CommandPage(Workspace& workspace, MessageBoxes& message_boxes, const Clock& clock, Kind kind);

  // Takes the new project list: the picker keeps its project and the services are reloaded.
  void refresh_projects();
  void select_all_services();
  void clear_service_selection();
  void edit_service();
  void generate_commands();
  void copy_commands();

  ProjectPicker* picker() const;
  QLabel* version_caption() const;
  ServiceTable* table() const { return table_; }
  CommandOutput* output() const { return output_; }
  QLineEdit* source_dir() const { return source_dir_; }  // migration page only

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  Workspace::Services services() const;
  QWidget* build_directory_section();
  QList<ServiceConfig> selected_records() const;

  const Clock& clock_;
  const Kind kind_;
  ProjectBar* bar_ = nullptr;
  ServiceTable* table_ = nullptr;
  CommandOutput* output_ = nullptr;
  QLineEdit* source_dir_ = nullptr;
};

}  // namespace opsdesk
