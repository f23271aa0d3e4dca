#pragma once

#include <QList>
#include <optional>

#include "app/page.h"
#include "storage/project.h"

class QLabel;
class QLineEdit;
class QTreeView;

namespace opsdesk {

class ProjectStore;
class ProjectTableModel;

// How the projects table shows a password: "*" once per character, at most 8 times.
QString masked_password(const QString& password);

// The projects page: a searchable table of all projects, with add, edit, delete and refresh.
// Every change goes through the store and is followed by a refresh of the project list.
class ProjectsPage : public Page {
  Q_OBJECT

 public:
  ProjectsPage(Workspace& workspace, MessageBoxes& message_boxes, ProjectStore& store);
  ~ProjectsPage() override;

  // Draws the workspace's new project list with the current search.
  void show_projects();

  void add_project();
  void edit_project();
  void delete_project();

  QLineEdit* search_field() const { return search_; }
  QTreeView* tree() const { return tree_; }
  QLabel* status_line() const { return status_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Draws the table from the list and the search text: no row is selected afterwards.
  void _render_projects();
  std::optional<Project> _selected_project() const;

  ProjectStore& store_;
  ProjectTableModel* model_;
  QLineEdit* search_ = nullptr;
  QTreeView* tree_ = nullptr;
  QLabel* status_ = nullptr;
  QString text_before_key_;
};

}  // namespace opsdesk
