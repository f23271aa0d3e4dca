#include "app/command_page.h"

#include <QDate>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/command_output.h"
#include "app/looks.h"
#include "app/message_boxes.h"
#include "app/project_app.h"
#include "app/project_picker.h"
#include "app/service_edit_dialog.h"
#include "app/service_table.h"
#include "commands/mdm_version.h"
#include "commands/shell_commands.h"

namespace opsdesk {
namespace {

const QString kVersionCaption = QStringLiteral("MDM版本号：");

// A section frame 12 pixels from the page's sides with 6 above and below.
QWidget* framed(QWidget* section, int bottom = 6) {
  auto* holder = new QWidget;
  auto* layout = new QVBoxLayout(holder);
  layout->setContentsMargins(12, 6, 12, bottom);
  layout->addWidget(section);
  return holder;
}

}  // namespace

CommandPage::CommandPage(ProjectApp& app, Kind kind) : app_(app), kind_(kind) {
  const bool backup = kind == Kind::backup;
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(build_top_bar());
  if (!backup) column->addWidget(build_directory_section());

  auto* services = new Section(backup ? QStringLiteral("Java服务包") : QStringLiteral("需要迁移的服务包"));
  table_ = new ServiceTable;
  table_->viewport()->installEventFilter(this);
  auto* services_layout = new QVBoxLayout(services->body());
  services_layout->setContentsMargins(0, 0, 0, 0);
  services_layout->addWidget(table_);
  column->addWidget(framed(services), 1);

  column->addWidget(build_buttons());

  auto* commands = new Section(backup ? QStringLiteral("备份命令") : QStringLiteral("迁移命令"));
  output_ = new CommandOutput(backup ? CommandOutput::CopyTexts{QStringLiteral("请先生成备份命令。"),
                                                                QStringLiteral("备份命令已复制到剪贴板。")}
                                     : CommandOutput::CopyTexts{QStringLiteral("请先生成迁移命令。"),
                                                                QStringLiteral("迁移命令已复制到剪贴板。")});
  auto* commands_layout = new QVBoxLayout(commands->body());
  commands_layout->setContentsMargins(0, 0, 0, 0);
  commands_layout->addWidget(output_);
  column->addWidget(framed(commands, 12), 1);
}

QWidget* CommandPage::build_top_bar() {
  auto* bar = new QWidget;
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(12, 12, 12, 6);
  row->setSpacing(8);
  picker_ = new ProjectPicker([this] { load_services(); });
  picker_->setMinimumContentsLength(42);
  picker_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  version_caption_ = new QLabel(kVersionCaption);
  auto* refresh = new QPushButton(QStringLiteral("刷新项目"));
  connect(refresh, &QPushButton::clicked, this, [this] { app_.refresh_projects(); });
  buttons_.append(refresh);
  row->addWidget(new QLabel(QStringLiteral("项目")));
  row->addWidget(picker_, 1);
  row->addWidget(version_caption_);
  row->addWidget(refresh);
  return bar;
}

QWidget* CommandPage::build_directory_section() {
  auto* section = new Section(QStringLiteral("目录配置"));
  source_dir_ = new QLineEdit(QStringLiteral("/A"));
  auto* grid = new QGridLayout(section->body());
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setHorizontalSpacing(8);
  grid->addWidget(new QLabel(QStringLiteral("A下载目录")), 0, 0);
  grid->addWidget(source_dir_, 0, 1);
  grid->setColumnStretch(1, 1);
  grid->addWidget(make_hint(QStringLiteral("目标目录使用下方每个服务的部署目录，可双击服务临时修改。")), 1, 0,
                  1, 2);
  return framed(section);
}

QWidget* CommandPage::build_buttons() {
  auto* bar = new QWidget;
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(12, 4, 12, 4);
  row->setSpacing(8);
  const std::pair<const char*, void (CommandPage::*)()> actions[] = {
      {"全选", &CommandPage::select_all_services}, {"清空选择", &CommandPage::clear_service_selection},
      {"编辑服务", &CommandPage::edit_service},    {"生成命令", &CommandPage::generate_commands},
      {"复制命令", &CommandPage::copy_commands},
  };
  for (const auto& [text, action] : actions) {
    auto* button = new QPushButton(QString::fromUtf8(text));
    connect(button, &QPushButton::clicked, this, action);
    row->addWidget(button);
    buttons_.append(button);
  }
  row->addStretch(1);
  return bar;
}

QPushButton* CommandPage::button(const QString& text) const {
  for (QPushButton* button : buttons_)
    if (button->text() == text) return button;
  return nullptr;
}

void CommandPage::refresh_projects() { picker_->refresh(app_.projects()); }

void CommandPage::load_services() {
  table_->_clear_tree();
  output_->set_text(QString());
  services_.clear();
  const std::optional<Project> project = picker_->selected_project(app_.projects());
  if (!project) {
    version_caption_->setText(kVersionCaption);
    return;
  }
  version_caption_->setText(kVersionCaption + project->mdm_version);
  services_ = service_configs_for_mdm_version(project->mdm_version);
  table_->_render_service_configs(services_);
  if (services_.isEmpty()) output_->set_text(service_config_message(project->mdm_version));
}

void CommandPage::render_services() { table_->_render_service_configs(services_); }

void CommandPage::select_all_services() { table_->selectAll(); }

void CommandPage::clear_service_selection() { table_->clearSelection(); }

void CommandPage::edit_service() {
  const QList<qsizetype> positions = table_->selected_positions();
  if (positions.size() != 1) {
    app_.message_boxes().information(&app_, QStringLiteral("请选择服务"),
                                     QStringLiteral("请先选择一个需要编辑的服务。"));
    return;
  }
  const qsizetype position = positions.first();
  new ServiceEditDialog(
      &app_, kind_ == Kind::backup ? QStringLiteral("编辑备份服务") : QStringLiteral("编辑迁移服务"),
      services_[position],
      [this, position](const ServiceConfig& record) {
        services_[position] = record;
        table_->_update_service_tree_item(position, record);
      },
      app_.message_boxes());
}

QList<ServiceConfig> CommandPage::selected_records() const {
  QList<ServiceConfig> records;
  for (const qsizetype position : table_->selected_positions()) records.append(services_[position]);
  return records;
}

void CommandPage::generate_commands() {
  MessageBoxes& boxes = app_.message_boxes();
  if (!picker_->selected_project(app_.projects())) {
    boxes.information(&app_, QStringLiteral("请选择项目"), QStringLiteral("请先选择一个项目。"));
    return;
  }
  const QString source = kind_ == Kind::migration ? source_dir_->text().trimmed() : QString();
  if (kind_ == Kind::migration && source.isEmpty()) {
    boxes.information(&app_, QStringLiteral("请填写目录"), QStringLiteral("请填写 A 目录。"));
    return;
  }
  const QList<ServiceConfig> records = selected_records();
  if (records.isEmpty()) {
    boxes.information(&app_, QStringLiteral("请选择服务"),
                      QStringLiteral("请先选择一个或多个 Java 服务包。"));
    return;
  }
  if (kind_ == Kind::backup) {
    output_->set_text(
        build_backup_commands(records, QDate::currentDate().toString(QStringLiteral("yyyyMMdd"))));
    return;
  }
  if (!boxes.question(&app_, QStringLiteral("迁移前确认"),
                      QStringLiteral("文件迁移可能覆盖目标目录中已有的 jar 包。\n\n"
                                     "请确认已经优先完成备份，或已经生成并核对备份命令。\n\n"
                                     "是否继续生成迁移命令？")))
    return;
  output_->set_text(build_migration_commands(records, source));
}

void CommandPage::copy_commands() { output_->copy(&app_, app_.message_boxes()); }

bool CommandPage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == table_->viewport() && event->type() == QEvent::MouseButtonDblClick) {
    edit_service();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace opsdesk
