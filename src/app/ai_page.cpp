/*
 * Builds the AI recognition page from stacked sections and keeps what it shows in step with the
 * workspace. Local and remote recognition both hand their AIResult to workspace_.set_ai_result,
 * and the aiResultChanged connection redraws the summary, the table and the findings from it. The
 * settings fields are published to the workspace on every edit, and the remote request reads them
 * back from there rather than from the saved configuration. Copying and applying both read the
 * workspace's current result. Applying turns it into ServiceConfig records and merges them into
 * the backup, migration and log service lists.
 */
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
#include <algorithm>

#include "ai_assistant/deepseek_client.h"
#include "ai_assistant/local_recognition.h"
#include "ai_assistant/secret_masking.h"
#include "app/shared_looks.h"
#include "app/message_boxes.h"
#include "app/project_picker.h"
#include "app/table_layout.h"
#include "commands/service_merge.h"
#include "common/json_text.h"

namespace opsdesk {
namespace {

// Shown both when the page is built and when the result is cleared, so the two states read the
// same.
const QString kNothingYet = QStringLiteral("尚未识别。");

// Used for the pasted listing and for the findings; lines never wrap, so long paths stay on one
// line.
QPlainTextEdit* make_text_area(int lines) {
  auto* area = new SizedByLines<QPlainTextEdit>(lines);
  area->setLineWrapMode(QPlainTextEdit::NoWrap);
  area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  return area;
}

// The lines under the result table: the findings by section, or a note that there are none.
QString risk_text(const AIResult& result) {
  // The order here is the order of the sections in the output; the entries are pointers into
  // `result`, so no list is copied.
  const std::pair<const char*, const QStringList*> sections[] = {
      {"缺失标准服务", &result.missing_standard_services},
      {"额外/定制服务", &result.extra_custom_services},
      {"版本冲突", &result.version_conflicts},
      {"整体风险", &result.risks},
  };
  QStringList lines;
  for (const auto& [title, entries] : sections) {
    // An empty list drops its title as well. For example, if only risks holds "a" and "b", the
    // text is "整体风险:", "- a", "- b" on three lines.
    if (entries->isEmpty()) continue;
    lines.append(QString::fromUtf8(title) + u':');
    for (const QString& entry : *entries) lines.append(QStringLiteral("- ") + entry);
  }
  // The fixed note appears only when all four lists are empty.
  return lines.isEmpty() ? QStringLiteral("未发现明显缺失、定制或风险提示。") : lines.join(u'\n');
}

}  // namespace

AIPage::AIPage(Workspace& workspace, MessageBoxes& message_boxes, AIConfigStore& config_store,
               ChatTransport& transport)
    : Page(workspace, message_boxes), config_store_(config_store), transport_(transport) {
  // Stretch factors give the result section twice the spare height of the input and findings
  // sections; the settings and the button row get none.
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

  // Called once before the connections below, so the workspace holds the initial field values even
  // if nothing is ever edited.
  publish_fields();
  // A change in any of the three fields republishes all three together.
  for (QLineEdit* field : {base_url_, model_, api_key_})
    connect(field, &QLineEdit::textChanged, this, &AIPage::publish_fields);
  // The only place the result is drawn. An empty optional, as set by clear_ai_page, puts back
  // kNothingYet and empties both the table and the findings.
  connect(&workspace, &Workspace::aiResultChanged, this, [this] {
    if (const std::optional<AIResult>& result = workspace_.ai_result()) {
      _render_ai_result(*result);
    } else {
      summary_->setText(kNothingYet);
      result_table_->clear();
      risk_output_->clear();
    }
  });
}

void AIPage::publish_fields() { workspace_.set_ai_fields({base_url_->text(), model_->text(), api_key_->text()}); }

QWidget* AIPage::build_settings() {
  auto* section = new Section(QStringLiteral("AI接口配置"));
  // The fields start from the configuration the workspace holds.
  const AIConfig& config = workspace_.ai_config();
  base_url_ = new QLineEdit(config.base_url);
  model_ = new QLineEdit(config.model);
  api_key_ = new QLineEdit(config.api_key);
  mask_with_stars(api_key_);
  // When the saved key could not be read, the field starts empty, and the placeholder says that
  // saving leaves the stored key in place; save_ai_config relies on key_typed_ for that.
  if (!workspace_.ai_key_known())
    api_key_->setPlaceholderText(QStringLiteral("未能读取已保存的 API Key；不填写则保存时保留原有 Key"));
  // textEdited fires only for the user's own edits, not for setText, so key_typed_ tracks typing
  // alone.
  connect(api_key_, &QLineEdit::textEdited, this, [this] { key_typed_ = true; });
  picker_ = new ProjectPicker(workspace_);
  QPushButton* save = add_button(QStringLiteral("保存配置"), [this] { save_ai_config(); });
  // Lets the button grow in height to fill the two rows it spans at column 6.
  save->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);

  auto* grid = new QGridLayout(section->body());
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setHorizontalSpacing(8);
  // Columns are laid out as label, field, gap, label, field, gap, button.
  grid->addWidget(label_for(QStringLiteral("API URL"), base_url_), 0, 0);
  grid->addWidget(base_url_, 0, 1);
  grid->addWidget(label_for(QStringLiteral("模型"), model_), 0, 3);
  grid->addWidget(model_, 0, 4);
  grid->addWidget(label_for(QStringLiteral("API Key"), api_key_), 1, 0);
  grid->addWidget(api_key_, 1, 1);
  grid->addWidget(label_for(QStringLiteral("项目"), picker_), 1, 3);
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
  input_->setAccessibleName(section->title());
  QPushButton* local = add_button(QStringLiteral("本地识别"), [this] { run_local_recognition(); });
  local->setToolTip(QStringLiteral("按内置规则在本机识别，不联网，不发送任何内容"));
  QPushButton* run = add_button(QStringLiteral("开始AI识别"), [this] { run_ai_service_analysis(); });
  QPushButton* apply =
      add_button(QStringLiteral("应用识别目录"), [this] { apply_ai_services_to_command_pages(); });
  // "开始AI识别" keeps 112 pixels to the right edge, where "应用识别目录" stands.
  apply->setFixedWidth(112 - 8);

  // The hint takes the row's spare width, and the three buttons sit to its right in the order
  // local, remote, apply.
  auto* row = new QHBoxLayout;
  row->setSpacing(8);
  QLabel* hint = make_hint(QStringLiteral(
      "提示：MDM12/13 建议在服务器执行 ps -ef | grep kelvor，将包含 -jar 绝对路径的输出粘贴到这里。"));
  hint->setWordWrap(true);  // in a narrow window it takes two lines rather than widen the page
  row->addWidget(hint, 1);
  row->addWidget(local);
  row->addWidget(run);
  row->addWidget(apply);
  auto* layout = new QVBoxLayout(section->body());
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  // The listing gets all of the section's spare height, and the button row stays at its natural
  // height.
  layout->addWidget(input_, 1);
  layout->addLayout(row);
  return place_section(section);
}

QWidget* AIPage::build_result() {
  auto* section = new Section(QStringLiteral("识别结果"));
  summary_ = new QLabel(kNothingYet);
  summary_->setTextFormat(Qt::PlainText);  // the model's own words, shown as they are
  result_table_ = new QTreeWidget;
  result_table_->setAccessibleName(section->title());
  // Six columns, matching the six texts per item and the column loop in _render_ai_result.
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
  keep_rows_visible(result_table_, 6);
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
  risk_output_->setAccessibleName(section->title());
  // Lines never wrap, so a long finding needs the horizontal bar.
  risk_output_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  auto* layout = new QVBoxLayout(section->body());
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(risk_output_);
  return place_section(section, 6, 12);
}

void AIPage::_refresh_ai_projects() { picker_->refresh(); }

// Chooses how the key is stored. Take a key that could not be read at start-up, where the user
// changes only the model: the first branch saves while keeping the stored key, and reloads only
// the file settings. Once the key is known or has been typed, the typed key is saved and the full
// configuration is reloaded.
void AIPage::save_ai_config() {
  const AIConfig typed{base_url_->text(), model_->text(), api_key_->text()};
  try {
    if (!workspace_.ai_key_known() && !key_typed_) {
      config_store_.save_keeping_key(typed);
      workspace_.set_ai_config(config_store_.load_file_settings(), false);
    } else {
      config_store_.save(typed);
      workspace_.set_ai_config(config_store_.load());
    }
  } catch (const AIError& error) {
    message_boxes_.error(owner(), QStringLiteral("保存失败"), error.message());
    return;
  }
  message_boxes_.information(owner(), QStringLiteral("已保存"), QStringLiteral("AI配置已保存到 ai_config.json。"));
}

void AIPage::run_ai_service_analysis() {
  const std::optional<Project> project = picker_->selected_project();
  if (!project) {
    message_boxes_.information(owner(), QStringLiteral("请选择项目"), QStringLiteral("请先选择一个项目。"));
    return;
  }
  // What looks like a password in the listing never leaves the machine.
  const MaskedText listing = mask_secrets(input_->toPlainText().trimmed());
  // Uses the fields as last published, so unsaved edits apply to this request.
  const AIConfig settings = request_settings(workspace_.ai_fields());
  DeepSeekClient client(settings.base_url, settings.model, settings.api_key, transport_);
  // Any earlier result stays in the table while the request runs.
  summary_->setText(QStringLiteral("AI识别中，请稍候..."));
  summary_->repaint();  // on the screen before the request holds the window
  try {
    // Storing the result redraws the page through aiResultChanged, which replaces the waiting text
    // in the summary.
    workspace_.set_ai_result(client.analyze_services(*project, listing.text));
  } catch (const AIError& error) {
    // The workspace keeps its previous result; only the summary reports the failure.
    summary_->setText(QStringLiteral("AI识别失败。"));
    message_boxes_.error(owner(), QStringLiteral("AI识别失败"), error.message());
    return;
  }
  // Appended after the new result is stored, so the note follows the summary written for it. For
  // example, 2 masked items add "（发送前已屏蔽 2 处疑似密码或密钥）".
  if (listing.masked > 0)
    summary_->setText(summary_->text() +
                      QStringLiteral("  （发送前已屏蔽 %1 处疑似密码或密钥）").arg(listing.masked));
}

void AIPage::run_local_recognition() {
  const QString listing = input_->toPlainText().trimmed();
  // Unlike the remote path, a blank listing is turned away before any project is looked at.
  if (listing.isEmpty()) {
    message_boxes_.information(owner(), QStringLiteral("本地识别"), QStringLiteral("请先粘贴服务器 jar 列表或目录列表。"));
    return;
  }
  const std::optional<Project> project = picker_->selected_project();
  // Without a selected project, the rules get an empty MDM version.
  AIResult result = recognize_services_locally(listing, project ? project->mdm_version : QString());
  // Read before the move on the next line, since `result` is empty afterwards.
  const bool found = !result.services.isEmpty();
  // An empty result is still stored, so the table empties before the note appears.
  workspace_.set_ai_result(std::move(result));
  if (!found)
    message_boxes_.information(
        owner(), QStringLiteral("本地识别"),
        QStringLiteral("本地规则没有在输入中找到 jar 服务。可以点击「开始AI识别」，由 AI 服务识别。"));
}

void AIPage::_render_ai_result(const AIResult& result) {
  // Cleared first, so the table shows this result's services only, in their order.
  result_table_->clear();
  for (const RecognizedService& service : result.services) {
    auto* item =
        new QTreeWidgetItem({service.service_name, service.jar_name, service.jar_version, service.deploy_dir,
                             service.is_custom ? QStringLiteral("是") : QStringLiteral("否"), service.risk});
    for (int column = 0; column < 6; ++column) {
      item->setTextAlignment(column, Qt::AlignCenter);
      item->setToolTip(column, item->text(column));  // the whole text where the column cuts it
    }
    result_table_->addTopLevelItem(item);
  }
  // The multi-argument arg replaces %1 to %3 in one pass, so a "%2" inside the model's summary is
  // not filled in. For example, a summary "ok" with versions "12" and "1.2" gives "ok  识别版本：12
  // jar版本：1.2".
  summary_->setText(QStringLiteral("%1  识别版本：%2  jar版本：%3")
                        .arg(result.summary, result.detected_mdm_version, result.detected_jar_version));
  risk_output_->setPlainText(risk_text(result));
}

void AIPage::copy_ai_result() {
  const std::optional<AIResult>& result = workspace_.ai_result();
  if (!result) {
    message_boxes_.information(owner(), QStringLiteral("没有结果"), QStringLiteral("请先执行 AI 服务识别。"));
    return;
  }
  // The JSON built by ai_result_to_json, in its written form as UTF-8 text.
  QGuiApplication::clipboard()->setText(
      utf8_text(json_written_form(ai_result_to_json(*result))));
  message_boxes_.information(owner(), QStringLiteral("已复制"), QStringLiteral("AI识别 JSON 结果已复制到剪贴板。"));
}

// Three checks run before anything changes: a result exists, it has services, and the user agrees.
void AIPage::apply_ai_services_to_command_pages() {
  const std::optional<AIResult>& result = workspace_.ai_result();
  if (!result) {
    message_boxes_.information(owner(), QStringLiteral("没有结果"), QStringLiteral("请先执行 AI 服务识别。"));
    return;
  }
  if (result->services.isEmpty()) {
    message_boxes_.information(owner(), QStringLiteral("没有服务"),
                               QStringLiteral("AI识别结果中没有可应用的服务目录。"));
    return;
  }
  if (!message_boxes_.question(
          owner(), QStringLiteral("应用识别目录"),
          QStringLiteral(
              "是否把 AI 识别出的 jar 文件名和真实部署目录应用到当前项目的「备份命令」和「文件迁移」"
              "服务表格？\n\n该操作只影响当前界面生成命令，不会写入项目 JSON。")))
    return;
  // Only name, jar name and deploy directory carry over; version, custom flag and risk are
  // dropped.
  QList<ServiceConfig> found;
  for (const RecognizedService& service : result->services)
    found.append({service.service_name, service.jar_name, service.deploy_dir});
  QStringList counts;
  // The same found list goes into all three lists in turn. Each list is copied, merged and written
  // back, and its count is kept in this order for %1 to %3.
  for (const Workspace::Services which :
       {Workspace::Services::backup, Workspace::Services::migration, Workspace::Services::logs}) {
    QList<ServiceConfig> services = workspace_.services(which);
    counts.append(QString::number(apply_services_to_current_configs(services, found)));
    workspace_.set_services(which, std::move(services));
  }
  QString text = QStringLiteral("已更新备份服务 %1 项，文件迁移服务 %2 项，日志服务 %3 项。")
                     .arg(counts[0], counts[1], counts[2]);
  // The model's answer is untrusted: what could not safely go into a command was left out.
  const qsizetype unsafe = std::count_if(found.cbegin(), found.cend(),
                                         [](const ServiceConfig& service) { return !is_safe_found_service(service); });
  if (unsafe > 0)
    text += QStringLiteral("另有 %1 项识别结果含有不可见的控制字符或不安全的路径，未应用。").arg(unsafe);
  message_boxes_.information(owner(), QStringLiteral("应用完成"), text);
}

// The settings and the chosen project stay as they are; the empty result resets the display
// through aiResultChanged.
void AIPage::clear_ai_page() {
  input_->clear();
  workspace_.set_ai_result(std::nullopt);
}

}  // namespace opsdesk
