#pragma once

#include <QComboBox>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include "storage/project.h"

class QStringListModel;

namespace opsdesk {

// A read-only project choice that keeps its project by id across reloads of the project list.
// Labels are "{project_name}（{mdm_version}）" in list order; where two projects give the same
// label, it is listed once and stands for the later project.
class ProjectPicker : public QComboBox {
  Q_OBJECT

 public:
  // `follow_up` runs after every refresh and after every choice by the user, also of the label
  // already shown.
  explicit ProjectPicker(std::function<void()> follow_up = {}, QWidget* parent = nullptr);

  static QString _backup_project_label(const Project& project);

  // Rebuilds the labels from `projects` and shows the project chosen before (by id), else the
  // first label, else nothing; then runs the follow-up.
  void refresh(const QList<Project>& projects);
  // The chosen project of `projects`, or none.
  std::optional<Project> selected_project(const QList<Project>& projects) const;

 private:
  QString id_of(const QString& label) const;

  std::function<void()> follow_up_;
  QStringListModel* labels_;
  QList<std::pair<QString, QString>> options_;  // label -> project id, in list order
};

}  // namespace opsdesk
