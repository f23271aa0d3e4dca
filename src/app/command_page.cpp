/*
 * One class serves both the backup and the migration page; kind_ picks the workspace service list,
 * the titles, the copy texts and whether the A-directory section exists. Loading a project through
 * the bar empties the output. If the page's list is then empty, the output shows
 * service_config_message for the project's MDM version. Table selections are positions into the
 * workspace list, and edits go back through workspace_.replace_service. generate_commands checks
 * the project, the A directory and the selection, confirms the paths, and only then writes
 * commands into the output.
 */
#include "app/command_page.h"

#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "app/command_output.h"
#include "app/shared_looks.h"
#include "app/message_boxes.h"
#include "app/project_picker.h"
#include "app/service_edit_dialog.h"
#include "app/service_table.h"
#include "commands/mdm_version.h"
#include "commands/shell_commands.h"
#include "common/clock.h"

namespace opsdesk {

CommandPage::CommandPage(Workspace& workspace, MessageBoxes& message_boxes, const Clock& clock, Kind kind)
    : Page(workspace, message_boxes), clock_(clock), kind_(kind) {
  const bool backup = kind == Kind::backup;
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // Every load drops the selection, the edits and the commands shown.
  bar_ = new ProjectBar(workspace, services(), [this](const std::optional<Project>& project) {
    output_->set_text(QString());
    if (project && workspace_.services(services()).isEmpty())
      output_->set_text(service_config_message(project->mdm_version));
  });
  column->addWidget(bar_);
  // Only the migration page has the directory section, so source_dir_ stays null on the backup
  // page and is read only for migration.
  if (!backup) column->addWidget(build_directory_section());

  auto* section = new Section(backup ? QStringLiteral("Java服务包") : QStringLiteral("需要迁移的服务包"));
  table_ = new ServiceTable(workspace, services());
  table_->setAccessibleName(section->title());
  // The filter watches the viewport, where double-clicks on rows arrive; see eventFilter.
  table_->viewport()->installEventFilter(this);
  auto* services_layout = new QVBoxLayout(section->body());
  services_layout->setContentsMargins(0, 0, 0, 0);
  services_layout->addWidget(table_);
  column->addWidget(place_section(section), 1);

  column->addWidget(button_row({
      {QStringLiteral("全选"), [this] { select_all_services(); }},
      {QStringLiteral("清空选择"), [this] { clear_service_selection(); }},
      {QStringLiteral("编辑服务"), [this] { edit_service(); }},
      {QStringLiteral("生成命令"), [this] { generate_commands(); }},
      {QStringLiteral("复制命令"), [this] { copy_commands(); }},
  }));

  auto* commands = new Section(backup ? QStringLiteral("备份命令") : QStringLiteral("迁移命令"));
  output_ = new CommandOutput(backup ? CommandOutput::CopyTexts{QStringLiteral("请先生成备份命令。"),
                                                                QStringLiteral("备份命令已复制到剪贴板。")}
                                     : CommandOutput::CopyTexts{QStringLiteral("请先生成迁移命令。"),
                                                                QStringLiteral("迁移命令已复制到剪贴板。")});
  output_->setAccessibleName(commands->title());
  auto* commands_layout = new QVBoxLayout(commands->body());
  commands_layout->setContentsMargins(0, 0, 0, 0);
  commands_layout->addWidget(output_);
  // The service table and the command area share the spare height equally.
  column->addWidget(place_section(commands, 6, 12), 1);
}

// The page only ever touches these two lists; the log list is changed elsewhere.
Workspace::Services CommandPage::services() const {
  return kind_ == Kind::backup ? Workspace::Services::backup : Workspace::Services::migration;
}

QWidget* CommandPage::build_directory_section() {
  auto* section = new Section(QStringLiteral("目录配置"));
  // The A directory defaults to "/A" and is not taken from the project.
  source_dir_ = new QLineEdit(QStringLiteral("/A"));
  auto* grid = new QGridLayout(section->body());
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setHorizontalSpacing(8);
  grid->addWidget(label_for(QStringLiteral("A下载目录"), source_dir_), 0, 0);
  grid->addWidget(source_dir_, 0, 1);
  grid->setColumnStretch(1, 1);
  grid->addWidget(make_hint(QStringLiteral("目标目录使用下方每个服务的部署目录，可双击服务临时修改。")), 1, 0,
                  1, 2);
  return place_section(section);
}

ProjectPicker* CommandPage::picker() const { return bar_->picker(); }

QLabel* CommandPage::version_caption() const { return bar_->version_caption(); }

void CommandPage::refresh_projects() { bar_->refresh(); }

void CommandPage::select_all_services() { table_->selectAll(); }

void CommandPage::clear_service_selection() { table_->clearSelection(); }

void CommandPage::edit_service() {
  const QList<qsizetype> positions = table_->selected_positions();
  // None or several selected rows give the same prompt.
  if (positions.size() != 1) {
    message_boxes_.information(owner(), QStringLiteral("请选择服务"),
                               QStringLiteral("请先选择一个需要编辑的服务。"));
    return;
  }
  const qsizetype position = positions.first();
  // The dialog is not kept here. Its callback writes the edited record back at the position
  // captured when the dialog opened.
  new ServiceEditDialog(
      owner(), kind_ == Kind::backup ? QStringLiteral("编辑备份服务") : QStringLiteral("编辑迁移服务"),
      workspace_.services(services())[position],
      [this, position](const ServiceConfig& record) { workspace_.replace_service(services(), position, record); },
      message_boxes_);
}

// Copies the selected rows in the order selected_positions returns them, so the changes made
// during generation never reach the workspace list.
QList<ServiceConfig> CommandPage::selected_records() const {
  const QList<ServiceConfig>& list = workspace_.services(services());
  QList<ServiceConfig> records;
  for (const qsizetype position : table_->selected_positions()) records.append(list[position]);
  return records;
}

void CommandPage::generate_commands() {
  if (!picker()->selected_project()) {
    message_boxes_.information(owner(), QStringLiteral("请选择项目"), QStringLiteral("请先选择一个项目。"));
    return;
  }
  // The backup page passes an empty source; only migration requires one.
  QString source = kind_ == Kind::migration ? source_dir_->text().trimmed() : QString();
  if (kind_ == Kind::migration && source.isEmpty()) {
    message_boxes_.information(owner(), QStringLiteral("请填写目录"), QStringLiteral("请填写 A 目录。"));
    return;
  }
  QList<ServiceConfig> records = selected_records();
  if (records.isEmpty()) {
    message_boxes_.information(owner(), QStringLiteral("请选择服务"),
                               QStringLiteral("请先选择一个或多个 Java 服务包。"));
    return;
  }
  // Each entry pairs a label, such as "服务「gw」的jar文件名" for service gw, with a pointer into the
  // local copies, for confirm_ascii_paths to check.
  QList<std::pair<QString, QString*>> paths;
  if (kind_ == Kind::migration) paths.append({QStringLiteral("A下载目录"), &source});
  for (ServiceConfig& record : records) {
    const QString service = QStringLiteral("服务「%1」的").arg(record.service_name);
    paths.append({service + QStringLiteral("jar文件名"), &record.jar_name});
    paths.append({service + QStringLiteral("部署目录"), &record.deploy_dir});
  }
  // If the user declines, nothing is generated.
  if (!confirm_ascii_paths(paths)) return;
  try {
    if (kind_ == Kind::backup) {
      // Backup names carry today's date from the injected clock as eight digits, year first.
      output_->set_text(build_backup_commands(records, clock_.today().toString(QStringLiteral("yyyyMMdd"))));
      return;
    }
    // Only migration asks for this confirmation; declining leaves the previous output in place.
    if (!message_boxes_.question(owner(), QStringLiteral("迁移前确认"),
                                 QStringLiteral("文件迁移可能覆盖目标目录中已有的 jar 包。\n\n"
                                                "请确认已经优先完成备份，或已经生成并核对备份命令。\n\n"
                                                "是否继续生成迁移命令？")))
      return;
    output_->set_text(build_migration_commands(records, source));
  } catch (const CommandArgumentError& error) {
    message_boxes_.error(owner(), QStringLiteral("生成失败"), error.message());
  }
}

void CommandPage::copy_commands() { output_->copy(owner(), message_boxes_); }

bool CommandPage::eventFilter(QObject* watched, QEvent* event) {
  // A double-click anywhere in the viewport edits the current selection and is consumed; other
  // events go to Page.
  if (watched == table_->viewport() && event->type() == QEvent::MouseButtonDblClick) {
    edit_service();
    return true;
  }
  return Page::eventFilter(watched, event);
}

}  // namespace opsdesk
