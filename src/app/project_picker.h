#pragma once

#include <QComboBox>
#include <QString>
#include <functional>
#include <optional>

#include "storage/project.h"

namespace opsdesk {

class Workspace;

// A read-only project choice over the workspace's shared labels. It keeps its project by id
// across reloads of the project list.
class ProjectPicker : public QComboBox {
  Q_OBJECT

 public:
  // `follow_up` runs after every refresh and after every choice by the user, also of the label
  // already shown.
  explicit ProjectPicker(Workspace& workspace, std::function<void()> follow_up = {}, QWidget* parent = nullptr);

  // Shows the project chosen before the list was reloaded (by id), else the first label, else
  // nothing; then runs the follow-up.
  void refresh();
  // The chosen project, or none.
  std::optional<Project> selected_project() const;

 private:
  QString current_id() const;

  Workspace& workspace_;
  std::function<void()> follow_up_;
  QString remembered_id_;  // the choice while the labels are rebuilt
};

}  // namespace opsdesk
