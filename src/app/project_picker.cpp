#include "app/project_picker.h"

#include <QHash>
#include <QStringListModel>

namespace opsdesk {

ProjectPicker::ProjectPicker(std::function<void()> follow_up, QWidget* parent)
    : QComboBox(parent), follow_up_(std::move(follow_up)), labels_(new QStringListModel(this)) {
  setEditable(false);
  setModel(labels_);  // a plain list of texts fills far faster than the default item model
  connect(this, &QComboBox::activated, this, [this] {
    if (follow_up_) follow_up_();
  });
}

QString ProjectPicker::_backup_project_label(const Project& project) {
  return project.project_name + QStringLiteral("（") + project.mdm_version + QStringLiteral("）");
}

QString ProjectPicker::id_of(const QString& label) const {
  for (const auto& [option, id] : options_)
    if (option == label) return id;
  return QString();
}

void ProjectPicker::refresh(const QList<Project>& projects) {
  const QString remembered = id_of(currentText());

  options_.clear();
  QHash<QString, qsizetype> index;
  for (const Project& project : projects) {
    const QString label = _backup_project_label(project);
    if (const auto found = index.constFind(label); found != index.cend()) {
      options_[*found].second = project.id;  // the later project takes the label's place
    } else {
      index.insert(label, options_.size());
      options_.append({label, project.id});
    }
  }

  QStringList labels;
  qsizetype chosen = options_.isEmpty() ? -1 : 0;
  for (qsizetype i = 0; i < options_.size(); ++i) {
    labels.append(options_[i].first);
    if (!remembered.isEmpty() && options_[i].second == remembered) chosen = i;
  }
  const QSignalBlocker blocker(this);
  labels_->setStringList(labels);
  setCurrentIndex(int(chosen));
  if (follow_up_) follow_up_();
}

std::optional<Project> ProjectPicker::selected_project(const QList<Project>& projects) const {
  const QString id = id_of(currentText());
  if (id.isEmpty()) return std::nullopt;
  for (const Project& project : projects)
    if (project.id == id) return project;
  return std::nullopt;
}

}  // namespace opsdesk
