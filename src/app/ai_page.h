#pragma once

#include <optional>

#include "app/page.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTreeWidget;

namespace opsdesk {

class AIConfigStore;
class ChatTransport;
class ProjectPicker;
struct AIResult;

// The AI service recognition page: the AI settings, a pasted server listing, the recognised
// services with their findings, copying the result as JSON and applying the recognised jar names
// and directories to the service lists of the backup, migration and log pages.
class AIPage : public Page {
  Q_OBJECT

 public:
  AIPage(Workspace& workspace, MessageBoxes& message_boxes, AIConfigStore& config_store,
         ChatTransport& transport);

  // Takes the new project list; choosing a project here starts nothing.
  void _refresh_ai_projects();

  void save_ai_config();
  void run_ai_service_analysis();
  // Recognises the listing by the built-in rules, on this machine: nothing is sent.
  void run_local_recognition();
  void copy_ai_result();
  void apply_ai_services_to_command_pages();
  void clear_ai_page();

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
  // Hands the settings fields as they stand to the workspace, for every request.
  void publish_fields();
  void _render_ai_result(const AIResult& result);

  AIConfigStore& config_store_;
  ChatTransport& transport_;
  bool key_typed_ = false;  // whether the user typed in the key field since start-up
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
