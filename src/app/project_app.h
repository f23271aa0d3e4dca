#pragma once

#include <QList>
#include <QMap>
#include <QWidget>
#include <chrono>
#include <memory>
#include <optional>

#include "ai_assistant/ai_config.h"
#include "storage/project.h"
#include "storage/project_store.h"

class QLabel;
class QPushButton;
class QStackedWidget;

namespace opsdesk {

class AIPage;
class CommandPage;
class LogPage;
class MessageBoxes;
class ProjectsPage;
class SecretStore;

// The pages of the main window, in the order of the navigation buttons and of building.
enum class PageKey { projects, backup, migration, ai, logs };

// The main window: a fixed sidebar with one navigation button per page, and the current page
// under its title. It owns the stores, the current project list and the pages.
class ProjectApp : public QWidget {
  Q_OBJECT

 public:
  // The program: data files beside the executable, passwords in the system's secret store,
  // real message boxes.
  ProjectApp();
  // A window on the given data directory and services (tests use their own).
  ProjectApp(const QString& data_dir, SecretStore& secrets, MessageBoxes& message_boxes);
  ~ProjectApp() override;

  // Reloads the project list and hands it to every page.
  void refresh_projects();
  // Shows the page under its title and marks its navigation button.
  void show_page(PageKey key);

  const QList<Project>& projects() const { return projects_; }
  ProjectStore& store() { return store_; }
  AIConfigStore& ai_config_store() { return ai_config_store_; }
  const AIConfig& ai_config() const { return ai_config_; }
  void set_ai_config(const AIConfig& config) { ai_config_ = config; }
  // How long each wait of an AI request may take (tests shorten it).
  std::chrono::milliseconds ai_timeout() const { return ai_timeout_; }
  void set_ai_timeout(std::chrono::milliseconds timeout) { ai_timeout_ = timeout; }
  MessageBoxes& message_boxes() { return message_boxes_; }
  QWidget* page(PageKey key) const { return pages_.value(key); }
  ProjectsPage* projects_page() const { return projects_page_; }
  CommandPage* backup_page() const { return backup_page_; }
  CommandPage* migration_page() const { return migration_page_; }
  AIPage* ai_page() const { return ai_page_; }
  LogPage* log_page() const { return log_page_; }
  QPushButton* nav_button(PageKey key) const { return nav_buttons_.value(key); }
  PageKey current_page() const { return current_page_; }
  QString page_title() const;

 private:
  struct OwnedServices;
  explicit ProjectApp(std::unique_ptr<OwnedServices> owned);
  ProjectApp(const std::optional<QString>& data_dir, SecretStore& secrets, MessageBoxes& message_boxes);

  void _load_ai_config();
  QWidget* _build_sidebar();
  QWidget* _build_content();

  std::unique_ptr<OwnedServices> owned_;
  MessageBoxes& message_boxes_;
  ProjectStore store_;
  AIConfigStore ai_config_store_;
  AIConfig ai_config_;
  std::chrono::milliseconds ai_timeout_;
  QList<Project> projects_;
  QMap<PageKey, QWidget*> pages_;
  QMap<PageKey, QPushButton*> nav_buttons_;  // QMap keeps the page order
  PageKey current_page_ = PageKey::projects;
  ProjectsPage* projects_page_ = nullptr;
  CommandPage* backup_page_ = nullptr;
  CommandPage* migration_page_ = nullptr;
  AIPage* ai_page_ = nullptr;
  LogPage* log_page_ = nullptr;
  QLabel* page_title_ = nullptr;
  QStackedWidget* page_stack_ = nullptr;
};

}  // namespace opsdesk
