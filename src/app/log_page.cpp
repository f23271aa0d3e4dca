/*
 * Builds the log page from top to bottom: project bar, a row of service, date, start and end
 * fields, the description area with its AI button, a button row and the command output. The bar
 * loads the project's log services into the workspace; on servicesChanged for that list the page
 * rebuilds its service choice, whose label is how the chosen service is found again. Generating
 * turns the trimmed time fields and that service's deploy directory into the command, and
 * placeholder_active_ tells the grey placeholder from typed text.
 */
#include "app/log_page.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include "ai_assistant/deepseek_client.h"
#include "app/command_output.h"
#include "app/shared_looks.h"
#include "app/message_boxes.h"
#include "app/project_picker.h"
#include "commands/log_command.h"
#include "common/clock.h"

namespace opsdesk {
namespace {

const QString kDateFormat = QStringLiteral("yyyy-MM-dd");

}  // namespace

LogPage::LogPage(Workspace& workspace, MessageBoxes& message_boxes, const Clock& clock, ChatTransport& transport)
    : Page(workspace, message_boxes), clock_(clock), transport_(transport) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // A load offers the project's defaults with the first service chosen.
  bar_ = new ProjectBar(workspace, Workspace::Services::logs, [this](const std::optional<Project>&) {
    // An empty list gives index -1, which leaves the choice blank, and _selected_log_service then
    // finds no service.
    service_->setCurrentIndex(service_->count() > 0 ? 0 : -1);
  });
  column->addWidget(bar_);
  column->addWidget(build_time_fields());
  column->addWidget(build_description(), 1);
  column->addWidget(button_row({
      {QStringLiteral("生成截取命令"), [this] { generate_log_extract_command(); }},
      {QStringLiteral("复制命令"), [this] { copy_log_command(); }},
      {QStringLiteral("清空命令"), [this] { _set_log_output(QString()); }},
  }));
  column->addWidget(build_output(), 1);
  // Must follow build_description, which creates the area; the page thus starts with the grey
  // placeholder shown.
  _restore_log_ai_placeholder();

  // Changes to other pages' lists are ignored, so they never reset this page's choice.
  connect(&workspace, &Workspace::servicesChanged, this, [this](Workspace::Services which) {
    if (which == Workspace::Services::logs) _render_log_service_options();
  });
}

QWidget* LogPage::build_time_fields() {
  auto* section = new Section(QStringLiteral("手动填写日志时间"));
  service_ = new QComboBox;
  service_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  service_->setSizePolicy(QSizePolicy::Preferred, service_->sizePolicy().verticalPolicy());
  date_ = new QLineEdit(clock_.today().toString(kDateFormat));
  start_ = new QLineEdit(QStringLiteral("00:00:00"));
  end_ = new QLineEdit(QStringLiteral("00:10:00"));
  auto* row = new QHBoxLayout(section->body());
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  const std::pair<const char*, QWidget*> inputs[] = {
      {"服务", service_}, {"日期", date_}, {"开始", start_}, {"结束", end_}};
  bool first = true;
  for (const auto& [label, input] : inputs) {
    // 12 pixels before each label but the first and 8 between a label and its field: four fields
    // give 3×12 + 4×8 = 68 pixels of spacing.
    if (!first) row->addSpacing(12);
    first = false;
    row->addWidget(label_for(QString::fromUtf8(label), input));
    row->addSpacing(8);
    // The fields share the row equally, whatever they would ask for. The service choice takes
    // the width of its longest label where the row has room for it, giving way down to 160
    // pixels where it has not (its tooltip shows the chosen label whole).
    const bool service = input == service_;
    if (!service) input->setSizePolicy(QSizePolicy::Ignored, input->sizePolicy().verticalPolicy());
    input->setMinimumWidth(service ? 160 : 80);
    row->addWidget(input, service ? 0 : 1);
  }
  // The tooltip follows the current text, so a label cut short can be read whole; an empty choice
  // leaves an empty tooltip.
  connect(service_, &QComboBox::currentTextChanged, service_, &QWidget::setToolTip);
  return place_section(section);
}

QWidget* LogPage::build_description() {
  auto* section = new Section(QStringLiteral("AI解析时间描述"));
  description_ = new SizedByLines<QTextEdit>(5);
  description_->setAccessibleName(section->title());
  description_->setAcceptRichText(false);
  description_->setWordWrapMode(QTextOption::WordWrap);
  description_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  description_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Focus changes on the area reach eventFilter, which swaps the placeholder out and back in.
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
  output_->setAccessibleName(section->title());
  auto* layout = new QVBoxLayout(section->body());
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(output_);
  return place_section(section, 6, 12);
}

// The filter only watches: it always hands the event on to Page, so the area still takes and loses
// focus as usual.
bool LogPage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == description_) {
    if (event->type() == QEvent::FocusIn) _clear_log_ai_placeholder();
    if (event->type() == QEvent::FocusOut) _restore_log_ai_placeholder();
  }
  return Page::eventFilter(watched, event);
}

ProjectPicker* LogPage::picker() const { return bar_->picker(); }

QLabel* LogPage::version_caption() const { return bar_->version_caption(); }

void LogPage::_refresh_log_projects() { bar_->refresh(); }

// Name, two spaces, deploy directory: a service api in /opt/api shows as "api  /opt/api". The
// label is the only link back from the choice to its config.
QString LogPage::_log_service_label(const ServiceConfig& service) {
  return service.service_name + QStringLiteral("  ") + service.deploy_dir;
}

void LogPage::_render_log_service_options() {
  const QString chosen = service_->currentText();
  const QList<ServiceConfig>& services = workspace_.services(Workspace::Services::logs);
  QStringList labels;
  labels.reserve(services.size());
  for (const ServiceConfig& service : services) labels.append(_log_service_label(service));
  service_->clear();
  service_->addItems(labels);
  const int index = labels.indexOf(chosen);
  // Keeps the old label where it is still listed, else the first, else -1: with labels [A, B], an
  // old B gives 1 and an old C gives 0.
  service_->setCurrentIndex(index >= 0 ? index : (labels.isEmpty() ? -1 : 0));
}

std::optional<ServiceConfig> LogPage::_selected_log_service() const {
  const QString label = service_->currentText();
  if (label.isEmpty()) return std::nullopt;
  // The first config with a matching label wins; a label whose config has left the list yields
  // none.
  for (const ServiceConfig& service : workspace_.services(Workspace::Services::logs))
    if (_log_service_label(service) == label) return service;
  return std::nullopt;
}

void LogPage::generate_log_extract_command() {
  const std::optional<ServiceConfig> service = _selected_log_service();
  if (!service) {
    message_boxes_.information(owner(), QStringLiteral("请选择服务"), QStringLiteral("请先选择一个服务。"));
    return;
  }
  const LogQuery query{date_->text().trimmed(), start_->text().trimmed(), end_->text().trimmed()};
  // A copy: confirm_ascii_paths may replace it with the ASCII form without touching the stored
  // service.
  QString directory = service->deploy_dir;
  // A no from the user stops here and leaves the previous command in the output.
  if (!confirm_ascii_paths({{QStringLiteral("服务「%1」的部署目录").arg(service->service_name), &directory}})) return;
  QString command;
  try {
    // On a CommandArgumentError the message is shown and the output keeps its previous command.
    command = build_log_extract_command(directory, query, clock_.today());
  } catch (const CommandArgumentError& error) {
    message_boxes_.error(owner(), QStringLiteral("生成失败"), error.message());
    return;
  }
  _set_log_output(command);
}

void LogPage::copy_log_command() { output_->copy(owner(), message_boxes_); }

void LogPage::_set_log_output(const QString& text) { output_->set_text(text); }

void LogPage::parse_log_time_with_ai() {
  const QString description = _get_log_ai_description();
  const AIConfig settings = request_settings(workspace_.ai_fields());
  DeepSeekClient client(settings.base_url, settings.model, settings.api_key, transport_);
  LogTimeResult result;
  try {
    result = client.parse_log_time(description, clock_.today().toString(kDateFormat));
    // Checked before any field changes, so a failed check leaves the date, start and end as they
    // were.
    validate_log_query({result.log_date, result.start_time, result.end_time});
  } catch (const UserError& error) {  // AIError or the command builder's CommandArgumentError
    message_boxes_.error(owner(), QStringLiteral("AI解析失败"), error.message());
    return;
  }
  date_->setText(result.log_date);
  start_->setText(result.start_time);
  end_->setText(result.end_time);
  if (!result.explanation.isEmpty())
    message_boxes_.information(owner(), QStringLiteral("AI解析完成"), result.explanation);
}

// A style sheet, not the palette: the area sits in a styled section frame, whose style sheet
// engine would otherwise reset the palette when it polishes the area.
void LogPage::set_description_color(const QString& color) {
  description_->setStyleSheet(QStringLiteral("QTextEdit { color: %1; }").arg(color));
}

QString LogPage::_get_log_ai_description() const {
  // Decided by the flag, not the text: a description typed identical to the placeholder still
  // counts.
  return placeholder_active_ ? QString() : description_->toPlainText().trimmed();
}

void LogPage::_restore_log_ai_placeholder() {
  // Typed text is left alone; text of only whitespace counts as empty and gives way to the
  // placeholder.
  if (!description_->toPlainText().trimmed().isEmpty()) return;
  description_->setPlainText(PLACEHOLDER);
  set_description_color(QStringLiteral("#94a3b8"));
  placeholder_active_ = true;
}

void LogPage::_clear_log_ai_placeholder() {
  // Only the placeholder is removed: text the user typed survives focusing in again.
  if (!placeholder_active_) return;
  description_->clear();
  set_description_color(QStringLiteral("#111827"));
  placeholder_active_ = false;
}

}  // namespace opsdesk
