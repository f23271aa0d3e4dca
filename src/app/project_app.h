#pragma once

#include <QMap>
#include <QTimer>
#include <QWidget>
#include <optional>

#include "ai_assistant/ai_config.h"
#include "app/workspace.h"
#include "storage/project_store.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;

namespace opsdesk {

class AIPage;
class ChatTransport;
class Clock;
class CommandPage;
class LogPage;
class MessageBoxes;
class ProjectsPage;
class SecretStore;

// The pages of the main window, in the order of the navigation buttons and of building.
enum class PageKey { projects, backup, migration, ai, logs };

// What the window works with from outside; the program passes the real ones, tests their own.
struct AppServices {
  SecretStore& secrets;
  MessageBoxes& message_boxes;
  const Clock& clock;
  ChatTransport& chat_transport;
  std::optional<QString> data_dir;  // none: the directory of the executable
};

// The size of a window that wants `wanted` on a screen whose free area (without panels) is
// `available`, with a window frame of `frame` around it: the wanted size where it fits, else
// as much as the area leaves.
QSize fit_on_screen(QSize wanted, QSize frame, const QRect& available);

// The main window: a fixed sidebar with one navigation button per page, and the current page
// under its title. It owns the stores and the workspace, builds the pages, hands each new
// project list to them and switches between them.
class ProjectApp : public QWidget {
  Q_OBJECT

 public:
  static constexpr QSize DEFAULT_SIZE{1240, 760};
  static constexpr QSize MINIMUM_SIZE{1080, 640};

  explicit ProjectApp(const AppServices& services);
  ~ProjectApp() override;

  // Reloads the project list and hands it to every page.
  void refresh_projects();
  // Shows the page under its title and marks its navigation button.
  void show_page(PageKey key);

  Workspace& workspace() { return workspace_; }
  QWidget* page(PageKey key) const { return pages_.value(key); }
  QPushButton* nav_button(PageKey key) const { return nav_buttons_.value(key); }
  PageKey current_page() const { return current_page_; }
  QString page_title() const;

 private:
  void _load_ai_config();
  // Sets the first size and the minimum size, both made to fit on the screen with `frame`
  // around the window (none while the window manager has not framed it).
  void fit_on_screen(QSize frame);
  // Waits until the window system shows the window (two seconds at most) and paints it.
  void paint_now();
  QWidget* _build_sidebar();
  QWidget* _build_content(const AppServices& services);
  void _build_hidden_pages(const AppServices& services);
  void _add_page(PageKey key, QWidget* page);
  void hand_on_new_projects(ProjectsPage* projects, CommandPage* backup, CommandPage* migration, AIPage* ai,
                            LogPage* logs);

  MessageBoxes& message_boxes_;
  ProjectStore store_;
  AIConfigStore ai_config_store_;
  Workspace workspace_;
  QMap<PageKey, QWidget*> pages_;
  QMap<PageKey, QScrollArea*> frames_;  // each page in the area that scrolls it
  QMap<PageKey, QPushButton*> nav_buttons_;  // QMap keeps the page order
  PageKey current_page_ = PageKey::projects;
  QLabel* page_title_ = nullptr;
  QStackedWidget* page_stack_ = nullptr;
  // Replacing the project list leaves as much free memory in the heap as the list and its files
  // took; it goes back to the system once no new list has come for a while.
  QTimer memory_release_;
};

}  // namespace opsdesk
