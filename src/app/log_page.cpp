#include "app/log_page.h"

#include <QComboBox>
#include <QDate>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include "app/ai_page.h"
#include "app/command_output.h"
#include "app/looks.h"
#include "app/message_boxes.h"
#include "app/project_app.h"
#include "app/project_picker.h"
#include "commands/log_command.h"
#include "commands/mdm_version.h"

namespace opsdesk {
namespace {

const QString kVersionCaption = QStringLiteral("MDM版本号：");
const QString kDateFormat = QStringLiteral("yyyy-MM-dd");

}  // namespace

LogPage::LogPage(ProjectApp& app) : app_(app) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  const ProjectBar bar = project_bar([this] { _load_log_services(); }, [this] { app_.refresh_projects(); });
  picker_ = bar.picker;
  version_caption_ = bar.version_caption;
  column->addWidget(bar.widget);
  column->addWidget(build_time_fields());
  column->addWidget(build_description(), 1);
  column->addWidget(button_row({
      {QStringLiteral("生成截取命令"), [this] { generate_log_extract_command(); }},
      {QStringLiteral("复制命令"), [this] { copy_log_command(); }},
      {QStringLiteral("清空命令"), [this] { _set_log_output(QString()); }},
  }));
  column->addWidget(build_output(), 1);
  _restore_log_ai_placeholder();
}

QWidget* LogPage::build_time_fields() {
  auto* section = new Section(QStringLiteral("手动填写日志时间"));
  service_ = new QComboBox;
  date_ = new QLineEdit(QDate::currentDate().toString(kDateFormat));
  start_ = new QLineEdit(QStringLiteral("00:00:00"));
  end_ = new QLineEdit(QStringLiteral("00:10:00"));
  auto* row = new QHBoxLayout(section->body());
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  const std::pair<const char*, QWidget*> inputs[] = {
      {"服务", service_}, {"日期", date_}, {"开始", start_}, {"结束", end_}};
  bool first = true;
  for (const auto& [label, input] : inputs) {
    if (!first) row->addSpacing(12);
    first = false;
    row->addWidget(new QLabel(QString::fromUtf8(label)));
    row->addSpacing(8);
    // Equal shares of the row, whatever each input would ask for.
    input->setSizePolicy(QSizePolicy::Ignored, input->sizePolicy().verticalPolicy());
    input->setMinimumWidth(80);
    row->addWidget(input, 1);
  }
  return place_section(section);
}

QWidget* LogPage::build_description() {
  auto* section = new Section(QStringLiteral("AI解析时间描述"));
  description_ = new SizedByLines<QTextEdit>(5);
  description_->setAcceptRichText(false);
  description_->setWordWrapMode(QTextOption::WordWrap);
  description_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  description_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  description_->setMinimumHeight(description_->fontMetrics().lineSpacing() * 5 +
                                 2 * description_->frameWidth() + 8);
  description_->installEventFilter(this);
  QPushButton* parse = add_button(QStringLiteral("AI解析时间"), [this] { parse_log_time_with_ai(); });
  auto* layout = new QVBoxLayout(section->body());
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  layout->addWidget(description_, 1);
  layout->addWidget(parse, 0, Qt::AlignRight);
  return place_section(section);
}

QWidget* LogPage::build_output() {
  auto* section = new Section(QStringLiteral("日志截取命令"));
  output_ = new CommandOutput(
      {QStringLiteral("请先生成日志截取命令。"), QStringLiteral("日志截取命令已复制到剪贴板。")});
  auto* layout = new QVBoxLayout(section->body());
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(output_);
  return place_section(section, 6, 12);
}

bool LogPage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == description_) {
    if (event->type() == QEvent::FocusIn) _clear_log_ai_placeholder();
    if (event->type() == QEvent::FocusOut) _restore_log_ai_placeholder();
  }
  return QWidget::eventFilter(watched, event);
}

void LogPage::_refresh_log_projects() { picker_->refresh(app_.projects()); }

std::optional<Project> LogPage::_selected_log_project() const {
  return picker_->selected_project(app_.projects());
}

QString LogPage::_log_service_label(const ServiceConfig& service) {
  return service.service_name + QStringLiteral("  ") + service.deploy_dir;
}

void LogPage::_load_log_services() {
  log_services_.clear();
  service_->clear();
  const std::optional<Project> project = _selected_log_project();
  if (!project) {
    version_caption_->setText(kVersionCaption);
    return;
  }
  version_caption_->setText(kVersionCaption + project->mdm_version);
  log_services_ = service_configs_for_mdm_version(project->mdm_version);
  for (const ServiceConfig& service : log_services_) service_->addItem(_log_service_label(service));
  service_->setCurrentIndex(log_services_.isEmpty() ? -1 : 0);
}

void LogPage::_render_log_service_options() {
  const QString chosen = service_->currentText();
  service_->clear();
  for (const ServiceConfig& service : log_services_) service_->addItem(_log_service_label(service));
  const int index = service_->findText(chosen);
  service_->setCurrentIndex(index >= 0 ? index : (log_services_.isEmpty() ? -1 : 0));
}

std::optional<ServiceConfig> LogPage::_selected_log_service() const {
  const QString label = service_->currentText();
  if (label.isEmpty()) return std::nullopt;
  for (const ServiceConfig& service : log_services_)
    if (_log_service_label(service) == label) return service;
  return std::nullopt;
}

void LogPage::generate_log_extract_command() {
  MessageBoxes& boxes = app_.message_boxes();
  const std::optional<ServiceConfig> service = _selected_log_service();
  if (!service) {
    boxes.information(&app_, QStringLiteral("请选择服务"), QStringLiteral("请先选择一个服务。"));
    return;
  }
  const LogQuery query{date_->text().trimmed(), start_->text().trimmed(), end_->text().trimmed()};
  QString command;
  try {
    command = build_log_extract_command(service->deploy_dir, query);
  } catch (const CommandArgumentError& error) {
    boxes.error(&app_, QStringLiteral("生成失败"), error.message());
    return;
  }
  _set_log_output(command);
}

void LogPage::copy_log_command() { output_->copy(&app_, app_.message_boxes()); }

void LogPage::_set_log_output(const QString& text) { output_->set_text(text); }

void LogPage::parse_log_time_with_ai() {
  MessageBoxes& boxes = app_.message_boxes();
  const QString description = _get_log_ai_description();
  DeepSeekClient client = app_.ai_page()->client_from_fields();
  LogTimeResult result;
  try {
    result = client.parse_log_time(description, QDate::currentDate().toString(kDateFormat));
    // Only values that make a command are accepted; the directory does not matter here.
    build_log_extract_command(QStringLiteral("/tmp"), {result.log_date, result.start_time, result.end_time});
  } catch (const UserError& error) {  // AIError or the command builder's CommandArgumentError
    boxes.error(&app_, QStringLiteral("AI解析失败"), error.message());
    return;
  }
  date_->setText(result.log_date);
  start_->setText(result.start_time);
  end_->setText(result.end_time);
  if (!result.explanation.isEmpty())
    boxes.information(&app_, QStringLiteral("AI解析完成"), result.explanation);
}

// A style sheet, not the palette: the area sits in a styled section frame, whose style sheet
// engine would otherwise reset the palette when it polishes the area.
void LogPage::set_description_color(const QString& color) {
  description_->setStyleSheet(QStringLiteral("QTextEdit { color: %1; }").arg(color));
}

QString LogPage::_get_log_ai_description() const {
  return placeholder_active_ ? QString() : description_->toPlainText().trimmed();
}

void LogPage::_restore_log_ai_placeholder() {
  if (!description_->toPlainText().trimmed().isEmpty()) return;
  description_->setPlainText(PLACEHOLDER);
  set_description_color(QStringLiteral("#94a3b8"));
  placeholder_active_ = true;
}

void LogPage::_clear_log_ai_placeholder() {
  if (!placeholder_active_) return;
  description_->clear();
  set_description_color(QStringLiteral("#111827"));
  placeholder_active_ = false;
}

}  // namespace opsdesk
