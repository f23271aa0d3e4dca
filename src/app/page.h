#pragma once

#include <QList>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/workspace.h"

class QLabel;
class QPushButton;

namespace opsdesk {

class MessageBoxes;
class ProjectPicker;

// What the pages share: the workspace, the message boxes (every box belongs to the main window),
// and the placing of buttons, section frames and bars.
class Page : public QWidget {
  Q_OBJECT

 public:
  Page(Workspace& workspace, MessageBoxes& message_boxes);

 protected:
  // The main window, owner of every box and dialog of the page.
  QWidget* owner() { return window(); }

  QPushButton* add_button(const QString& text, std::function<void()> action);
  // A section frame 12 pixels from the page's sides, with `top` and `bottom` pixels above and below.
  static QWidget* place_section(QWidget* section, int top = 6, int bottom = 6);
  // A left-aligned row of buttons, 8 pixels apart, 12 from the page's sides and 4 above and below.
  QWidget* button_row(const QList<std::pair<QString, std::function<void()>>>& buttons);
  // For each path (field name, value) that holds characters looking like ASCII but not being
  // it, asks whether the command should use the ASCII form; yes replaces the value, no returns
  // false at once. True when every path may go into the commands.
  bool confirm_ascii_paths(const QList<std::pair<QString, QString*>>& paths);

  Workspace& workspace_;
  MessageBoxes& message_boxes_;
};

// The row above a page that works on one project's services: "项目", the picker (42 characters
// and stretching), the caption for the project's MDM version and "刷新项目". Choosing a project
// loads its default services into the page's list of the workspace.
class ProjectBar : public QWidget {
  Q_OBJECT

 public:
  // `loaded` runs after every load, with the project loaded (none when nothing is chosen).
  ProjectBar(Workspace& workspace, Workspace::Services services,
             std::function<void(const std::optional<Project>&)> loaded);

  ProjectPicker* picker() const { return picker_; }
  QLabel* version_caption() const { return version_caption_; }

  // Takes the picker's choice again from the workspace's list, then loads it.
  void refresh();

 private:
  // Replaces the page's list by the chosen project's defaults and shows its version.
  void load();

  Workspace& workspace_;
  const Workspace::Services services_;
  std::function<void(const std::optional<Project>&)> loaded_;
  ProjectPicker* picker_;
  QLabel* version_caption_;
};

}  // namespace opsdesk
