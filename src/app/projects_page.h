#pragma once

#include <QList>
#include <optional>

#include "app/page.h"
#include "storage/project.h"

class QLabel;
class QLineEdit;
class QTreeView;

namespace opsdesk {

class ProjectApp;
class ProjectTableModel;

// The projects page: a searchable table of all projects, with add, edit, delete and refresh.
// Every change goes through the store and is followed by the main window's refresh.
class ProjectsPage : public Page {
  Q_OBJECT

 public:
  explicit ProjectsPage(ProjectApp& app);
  ~ProjectsPage() override;

  // Takes a new project list from the main window and draws it with the current search.
  void show_projects(const QList<Project>& projects);
  // Draws the table from the list and the search text: no row is selected afterwards.
  void _render_projects();

  void add_project();
  void edit_project();
  void delete_project();
  std::optional<Project> _selected_project() const;
  // "*" once per character of the password, at most 8 times.
  static QString _masked_password(const QString& password);

  QLineEdit* search_field() const { return search_; }
  QTreeView* tree() const { return tree_; }
  QLabel* status_line() const { return status_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  ProjectApp& app_;
  ProjectTableModel* model_;
  QLineEdit* search_ = nullptr;
  QTreeView* tree_ = nullptr;
  QLabel* status_ = nullptr;
  QString text_before_key_;
};

}  // namespace opsdesk
