/*
 * A read-only combo box over the workspace's shared project labels model. Just before that model
 * resets, it stores the id of the current project. refresh then looks the id up in the new labels
 * and reselects it, falling back to the first row or to none, and clears the stored id.
 */
#include "app/project_picker.h"

#include "app/workspace.h"

namespace opsdesk {

ProjectPicker::ProjectPicker(Workspace& workspace, std::function<void()> follow_up, QWidget* parent)
    : QComboBox(parent), workspace_(workspace), follow_up_(std::move(follow_up)) {
  setEditable(false);
  ProjectLabels* labels = workspace.project_labels();
  setModel(labels);
  // The id has to be read before the reset, while the old rows still hold it; after the reset the
  // same row number may belong to another project.
  connect(labels, &QAbstractItemModel::modelAboutToBeReset, this, [this] { remembered_id_ = current_id(); });
  connect(this, &QComboBox::activated, this, [this] {
    if (follow_up_) follow_up_();
  });
}

QString ProjectPicker::current_id() const {
  const int row = currentIndex();
  return row < 0 ? QString() : workspace_.project_labels()->id_at(row);
}

void ProjectPicker::refresh() {
  const int remembered = remembered_id_.isEmpty() ? -1 : workspace_.project_labels()->row_of(remembered_id_);
  const int rows = count();
  {
    // Keeps index-change signals from firing during the reselection, so the follow-up runs only
    // once, below.
    const QSignalBlocker blocker(this);
    setCurrentIndex(remembered >= 0 ? remembered : (rows > 0 ? 0 : -1));
  }
  remembered_id_.clear();
  if (follow_up_) follow_up_();
}

std::optional<Project> ProjectPicker::selected_project() const {
  const int row = currentIndex();
  if (row < 0) return std::nullopt;
  // The label row is first turned into a position in the workspace's list through project_index,
  // and the project is read there.
  return workspace_.projects().at(workspace_.project_labels()->project_index(row));
}

}  // namespace opsdesk
