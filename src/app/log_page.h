#pragma once

#include <QList>
#include <optional>

#include "app/page.h"
#include "commands/service_config.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QTextEdit;

namespace opsdesk {

class ChatTransport;
class Clock;
class CommandOutput;
class ProjectPicker;

// The log extraction page: for one service of a project, the command that cuts a time window
// out of its log. The window is typed by hand or parsed by the AI service from a description,
// with the AI settings as they stand in the AI page's fields.
class LogPage : public Page {
  Q_OBJECT

 public:
  static inline const QString PLACEHOLDER =
      QStringLiteral("例如：今天 10:05 到 10:20，或者 2026-07-13 14点到14点半");

  LogPage(Workspace& workspace, MessageBoxes& message_boxes, const Clock& clock, ChatTransport& transport);

  // Takes the new project list: the picker keeps its project, the services are reloaded and the
  // first one is chosen.
  void _refresh_log_projects();

  void generate_log_extract_command();
  void copy_log_command();
  void parse_log_time_with_ai();
  // The description: empty while the placeholder stands, else the area's text, trimmed.
  QString _get_log_ai_description() const;

  ProjectPicker* picker() const;
  QLabel* version_caption() const;
  QComboBox* service_choice() const { return service_; }
  QLineEdit* date_field() const { return date_; }
  QLineEdit* start_field() const { return start_; }
  QLineEdit* end_field() const { return end_; }
  QTextEdit* description() const { return description_; }
  bool placeholder_active() const { return placeholder_active_; }
  CommandOutput* output() const { return output_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  static QString _log_service_label(const ServiceConfig& service);
  std::optional<ServiceConfig> _selected_log_service() const;
  QWidget* build_time_fields();
  QWidget* build_description();
  QWidget* build_output();
  // Rebuilds the service choices from the list, keeping the chosen label when it is still there.
  void _render_log_service_options();
  void _set_log_output(const QString& text);
  void _restore_log_ai_placeholder();
  void _clear_log_ai_placeholder();
  void set_description_color(const QString& color);

  const Clock& clock_;
  ChatTransport& transport_;
  ProjectBar* bar_ = nullptr;
  QComboBox* service_ = nullptr;
  QLineEdit* date_ = nullptr;
  QLineEdit* start_ = nullptr;
  QLineEdit* end_ = nullptr;
  QTextEdit* description_ = nullptr;
  bool placeholder_active_ = false;
  CommandOutput* output_ = nullptr;
};

}  // namespace opsdesk
