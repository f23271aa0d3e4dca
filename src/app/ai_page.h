#pragma once

#include <QList>
#include <optional>

#include "ai_assistant/deepseek_client.h"
#include "app/page.h"
#include "commands/service_config.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTreeWidget;

namespace opsdesk {

class ProjectApp;
class ProjectPicker;

// The AI service recognition page: the AI settings, a pasted server listing, the recognised
// services with their findings, copying the result as JSON and applying the recognised jar names
// and directories to the service lists of the backup, migration and log pages.
class AIPage : public Page {
  Q_OBJECT

 public:
  explicit AIPage(ProjectApp& app);

  // Refills the picker from the main window's list; choosing a project here starts nothing.
  void _refresh_ai_projects();
  std::optional<Project> _selected_ai_project() const;

  void save_ai_config();
  void run_ai_service_analysis();
  void _render_ai_result(const AIResult& result);
  void copy_ai_result();
  void apply_ai_services_to_command_pages();
  void clear_ai_page();

  // A client for the settings as they stand in the fields now, saved or not: trimmed, with the
  // defaults for a blank base address or model. The log page asks through it too.
  DeepSeekClient client_from_fields() const;

  // Merges recognised services into one list: a service matched by name or jar key overwrites
  // that record's jar and directory, an unmatched one is appended; services without a jar or a
  // directory are skipped. Returns how many services were applied.
  static int _apply_services_to_current_configs(QList<ServiceConfig>& configs,
                                                const QList<RecognizedService>& services);
  // The position of the first record that has the name, or whose jar has the jar's service key.
  static qsizetype _find_matching_service(const QList<ServiceConfig>& configs, const QString& service_name,
                                          const QString& jar_name);

  const std::optional<AIResult>& ai_result() const { return ai_result_; }
  QLineEdit* base_url_field() const { return base_url_; }
  QLineEdit* model_field() const { return model_; }
  QLineEdit* api_key_field() const { return api_key_; }
  ProjectPicker* picker() const { return picker_; }
  QPlainTextEdit* input() const { return input_; }
  QLabel* summary() const { return summary_; }
  QTreeWidget* result_table() const { return result_table_; }
  QPlainTextEdit* risk_output() const { return risk_output_; }

 private:
  QWidget* build_settings();
  QWidget* build_input();
  QWidget* build_result();
  QWidget* build_risks();

  ProjectApp& app_;
  std::optional<AIResult> ai_result_;
  QLineEdit* base_url_ = nullptr;
  QLineEdit* model_ = nullptr;
  QLineEdit* api_key_ = nullptr;
  ProjectPicker* picker_ = nullptr;
  QPlainTextEdit* input_ = nullptr;
  QLabel* summary_ = nullptr;
  QTreeWidget* result_table_ = nullptr;
  QPlainTextEdit* risk_output_ = nullptr;
};

}  // namespace opsdesk
