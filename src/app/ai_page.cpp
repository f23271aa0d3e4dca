#include "app/ai_page.h"

#include <QClipboard>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/command_page.h"
#include "app/log_page.h"
#include "app/looks.h"
#include "app/message_boxes.h"
#include "app/project_app.h"
#include "app/project_picker.h"
#include "app/tables.h"
#include "commands/mdm_version.h"
#include "commands/shell_commands.h"
#include "storage/json_text.h"

namespace opsdesk {
namespace {

const QString kNothingYet = QStringLiteral("尚未识别。");

QPlainTextEdit* make_text_area(int lines) {
  auto* area = new SizedByLines<QPlainTextEdit>(lines);
  area->setLineWrapMode(QPlainTextEdit::NoWrap);
  area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  return area;
}

// The lines under the result table: the findings by section, or a note that there are none.
QString risk_text(const AIResult& result) {
  const std::pair<const char*, const QStringList*> sections[] = {
      {"缺失标准服务", &result.missing_standard_services},
      {"额外/定制服务", &result.extra_custom_services},
      {"版本冲突", &result.version_conflicts},
      {"整体风险", &result.risks},
  };
  QStringList lines;
  for (const auto& [title, entries] : sections) {
    if (entries->isEmpty()) continue;
    lines.append(QString::fromUtf8(title) + u':');
    for (const QString& entry : *entries) lines.append(QStringLiteral("- ") + entry);
  }
  return lines.isEmpty() ? QStringLiteral("未发现明显缺失、定制或风险提示。") : lines.join(u'\n');
}

}  // namespace

AIPage::AIPage(ProjectApp& app) : app_(app) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(build_settings());
  column->addWidget(build_input(), 1);
  column->addWidget(button_row({
      {QStringLiteral("复制JSON结果"), [this] { copy_ai_result(); }},
      {QStringLiteral("清空"), [this] { clear_ai_page(); }},
  }));
  column->addWidget(build_result(), 2);
  column->addWidget(build_risks(), 1);
}

QWidget* AIPage::build_settings() {
  auto* section = new Section(QStringLiteral("AI接口配置"));
  const AIConfig& config = app_.ai_config();
  base_url_ = new QLineEdit(config.base_url);
  model_ = new QLineEdit(config.model);
  api_key_ = new QLineEdit(config.api_key);
  api_key_->setEchoMode(QLineEdit::Password);
  api_key_->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));  // every character as "*"
  picker_ = new ProjectPicker;
  QPushButton* save = add_button(QStringLiteral("保存配置"), [this] { save_ai_config(); });
  save->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);

  auto* grid = new QGridLayout(section->body());
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setHorizontalSpacing(8);
  grid->addWidget(new QLabel(QStringLiteral("API URL")), 0, 0);
  grid->addWidget(base_url_, 0, 1);
  grid->addWidget(new QLabel(QStringLiteral("模型")), 0, 3);
  grid->addWidget(model_, 0, 4);
  grid->addWidget(new QLabel(QStringLiteral("API Key")), 1, 0);
  grid->addWidget(api_key_, 1, 1);
  grid->addWidget(new QLabel(QStringLiteral("项目")), 1, 3);
  grid->addWidget(picker_, 1, 4);
  grid->addWidget(save, 0, 6, 2, 1);
  // Fields keep 12 pixels to the next label; the two field columns share the spare width.
  grid->setColumnMinimumWidth(2, 4);
  grid->setColumnMinimumWidth(5, 4);
  grid->setColumnStretch(1, 1);
  grid->setColumnStretch(4, 1);
  return place_section(section, 12);
}

QWidget* AIPage::build_input() {
  auto* section = new Section(
      QStringLiteral("粘贴服务器 jar 列表或目录列表（MDM12/13 可使用 ps -ef | grep kelvor 获取服务列表）"));
  input_ = make_text_area(8);
  QPushButton* run = add_button(QStringLiteral("开始AI识别"), [this] { run_ai_service_analysis(); });
  QPushButton* apply =
      add_button(QStringLiteral("应用识别目录"), [this] { apply_ai_services_to_command_pages(); });
  // "开始AI识别" keeps 112 pixels to the right edge, where "应用识别目录" stands.
  apply->setFixedWidth(112 - 8);

  auto* row = new QHBoxLayout;
  row->setSpacing(8);
  row->addWidget(make_hint(QStringLiteral(
      "提示：MDM12/13 建议在服务器执行 ps -ef | grep kelvor，将包含 -jar 绝对路径的输出粘贴到这里。")));
  row->addStretch(1);
  row->addWidget(run);
  row->addWidget(apply);
  auto* layout = new QVBoxLayout(section->body());
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  layout->addWidget(input_, 1);
  layout->addLayout(row);
  return place_section(section);
}

QWidget* AIPage::build_result() {
  auto* section = new Section(QStringLiteral("识别结果"));
  summary_ = new QLabel(kNothingYet);
  summary_->setTextFormat(Qt::PlainText);  // the model's own words, shown as they are
  result_table_ = new QTreeWidget;
  result_table_->setColumnCount(6);
  result_table_->setHeaderLabels({QStringLiteral("服务名"), QStringLiteral("jar文件名"),
                                  QStringLiteral("版本号"), QStringLiteral("部署目录"),
                                  QStringLiteral("定制"), QStringLiteral("风险")});
  result_table_->setSelectionMode(QAbstractItemView::SingleSelection);
  configure_table(result_table_, {{QStringLiteral("服务名"), 170, 60},
                                  {QStringLiteral("jar文件名"), 330, 60},
                                  {QStringLiteral("版本号"), 110, 60},
                                  {QStringLiteral("部署目录"), 220, 60},
                                  {QStringLiteral("定制"), 70, 60},
                                  {QStringLiteral("风险"), 240, 60}});
  auto* layout = new QVBoxLayout(section->body());
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  layout->addWidget(summary_);
  layout->addWidget(result_table_, 1);
  return place_section(section);
}

QWidget* AIPage::build_risks() {
  auto* section = new Section(QStringLiteral("缺失/定制/风险提示"));
  risk_output_ = make_text_area(10);
  risk_output_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  auto* layout = new QVBoxLayout(section->body());
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(risk_output_);
  return place_section(section, 6, 12);
}

void AIPage::_refresh_ai_projects() { picker_->refresh(app_.projects()); }

std::optional<Project> AIPage::_selected_ai_project() const {
  return picker_->selected_project(app_.projects());
}

void AIPage::save_ai_config() {
  MessageBoxes& boxes = app_.message_boxes();
  try {
    app_.ai_config_store().save({base_url_->text(), model_->text(), api_key_->text()});
    app_.set_ai_config(app_.ai_config_store().load());
  } catch (const AIError& error) {
    boxes.error(&app_, QStringLiteral("保存失败"), error.message());
    return;
  }
  boxes.information(&app_, QStringLiteral("已保存"), QStringLiteral("AI配置已保存到 ai_config.json。"));
}

DeepSeekClient AIPage::client_from_fields() const {
  const QString base_url = base_url_->text().trimmed();
  const QString model = model_->text().trimmed();
  return DeepSeekClient(base_url.isEmpty() ? DEFAULT_AI_BASE_URL : base_url,
                        model.isEmpty() ? DEFAULT_AI_MODEL : model, api_key_->text().trimmed(),
                        app_.ai_timeout());
}

void AIPage::run_ai_service_analysis() {
  MessageBoxes& boxes = app_.message_boxes();
  const std::optional<Project> project = _selected_ai_project();
  if (!project) {
    boxes.information(&app_, QStringLiteral("请选择项目"), QStringLiteral("请先选择一个项目。"));
    return;
  }
  const QString listing = input_->toPlainText().trimmed();
  DeepSeekClient client = client_from_fields();
  summary_->setText(QStringLiteral("AI识别中，请稍候..."));
  summary_->repaint();  // on the screen before the request holds the window
  try {
    ai_result_ = client.analyze_services(*project, listing);
  } catch (const AIError& error) {
    summary_->setText(QStringLiteral("AI识别失败。"));
    boxes.error(&app_, QStringLiteral("AI识别失败"), error.message());
    return;
  }
  _render_ai_result(*ai_result_);
}

void AIPage::_render_ai_result(const AIResult& result) {
  result_table_->clear();
  for (const RecognizedService& service : result.services) {
    auto* item =
        new QTreeWidgetItem({service.service_name, service.jar_name, service.jar_version, service.deploy_dir,
                             service.is_custom ? QStringLiteral("是") : QStringLiteral("否"), service.risk});
    for (int column = 0; column < 6; ++column) item->setTextAlignment(column, Qt::AlignCenter);
    result_table_->addTopLevelItem(item);
  }
  summary_->setText(QStringLiteral("%1  识别版本：%2  jar版本：%3")
                        .arg(result.summary, result.detected_mdm_version, result.detected_jar_version));
  risk_output_->setPlainText(risk_text(result));
}

void AIPage::copy_ai_result() {
  MessageBoxes& boxes = app_.message_boxes();
  if (!ai_result_) {
    boxes.information(&app_, QStringLiteral("没有结果"), QStringLiteral("请先执行 AI 服务识别。"));
    return;
  }
  QGuiApplication::clipboard()->setText(
      QString::fromStdString(json_written_form(ai_result_to_json(*ai_result_))));
  boxes.information(&app_, QStringLiteral("已复制"), QStringLiteral("AI识别 JSON 结果已复制到剪贴板。"));
}

void AIPage::apply_ai_services_to_command_pages() {
  MessageBoxes& boxes = app_.message_boxes();
  if (!ai_result_) {
    boxes.information(&app_, QStringLiteral("没有结果"), QStringLiteral("请先执行 AI 服务识别。"));
    return;
  }
  if (ai_result_->services.isEmpty()) {
    boxes.information(&app_, QStringLiteral("没有服务"),
                      QStringLiteral("AI识别结果中没有可应用的服务目录。"));
    return;
  }
  if (!boxes.question(
          &app_, QStringLiteral("应用识别目录"),
          QStringLiteral(
              "是否把 AI 识别出的 jar 文件名和真实部署目录应用到当前项目的「备份命令」和「文件迁移」"
              "服务表格？\n\n该操作只影响当前界面生成命令，不会写入项目 JSON。")))
    return;
  const QList<RecognizedService>& services = ai_result_->services;
  const int backup_count = _apply_services_to_current_configs(app_.backup_page()->services(), services);
  const int migration_count = _apply_services_to_current_configs(app_.migration_page()->services(), services);
  const int log_count = _apply_services_to_current_configs(app_.log_page()->log_services(), services);
  app_.backup_page()->render_services();
  app_.migration_page()->render_services();
  app_.log_page()->_render_log_service_options();
  boxes.information(
      &app_, QStringLiteral("应用完成"),
      QStringLiteral("已更新备份服务 %1 项，文件迁移服务 %2 项，日志服务 %3 项。")
          .arg(QString::number(backup_count), QString::number(migration_count), QString::number(log_count)));
}

int AIPage::_apply_services_to_current_configs(QList<ServiceConfig>& configs,
                                               const QList<RecognizedService>& services) {
  int count = 0;
  for (const RecognizedService& service : services) {
    const QString jar = service.jar_name.trimmed();
    const QString name = service.service_name.trimmed();
    const QString directory = ensure_remote_directory(service.deploy_dir.trimmed());
    if (jar.isEmpty() || directory.isEmpty()) continue;
    const qsizetype match = _find_matching_service(configs, name, jar);
    if (match < 0) {
      const QString fallback_name = jar.endsWith(QStringLiteral(".jar")) ? jar.chopped(4) : jar;
      configs.append({name.isEmpty() ? fallback_name : name, jar, directory});
    } else {
      ServiceConfig& record = configs[match];
      record.jar_name = jar;
      record.deploy_dir = directory;
      if (!name.isEmpty()) record.service_name = name;
    }
    ++count;
  }
  return count;
}

qsizetype AIPage::_find_matching_service(const QList<ServiceConfig>& configs, const QString& service_name,
                                         const QString& jar_name) {
  const QString key = service_key_from_jar(jar_name);
  for (qsizetype i = 0; i < configs.size(); ++i) {
    if (!service_name.isEmpty() && service_name == configs[i].service_name) return i;
    if (!key.isEmpty() && key == service_key_from_jar(configs[i].jar_name)) return i;
  }
  return -1;
}

void AIPage::clear_ai_page() {
  input_->clear();
  ai_result_.reset();
  summary_->setText(kNothingYet);
  result_table_->clear();
  risk_output_->clear();
}

}  // namespace opsdesk
