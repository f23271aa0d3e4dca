#include "app/workspace.h"

namespace opsdesk {

QString ProjectLabels::label_of(const Project& project) {
  return project.project_name + QStringLiteral("（") + project.mdm_version + QStringLiteral("）");
}

void ProjectLabels::set_projects(const QList<Project>& projects) {
  beginResetModel();
  rows_.clear();
  row_of_id_.clear();
  rows_.reserve(projects.size());
  QHash<QString, int> row_of_label;
  row_of_label.reserve(projects.size());
  for (qsizetype i = 0; i < projects.size(); ++i) {
    const Project& project = projects[i];
    QString label = label_of(project);
    if (const auto found = row_of_label.constFind(label); found != row_of_label.cend()) {
      Row& row = rows_[*found];  // the later project takes the label's place
      row.id = project.id;
      row.project = i;
    } else {
      row_of_label.insert(label, int(rows_.size()));
      rows_.append({std::move(label), project.id, i});
    }
  }
  row_of_id_.reserve(rows_.size());
  for (int row = 0; row < rows_.size(); ++row) row_of_id_.insert(rows_[row].id, row);
  endResetModel();
}

int ProjectLabels::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

QVariant ProjectLabels::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rows_.size()) return {};
  if (role == Qt::DisplayRole || role == Qt::EditRole) return rows_[index.row()].label;
  return {};
}

Workspace::Workspace(QObject* parent) : QObject(parent) {}

void Workspace::set_projects(QList<Project> projects) {
  projects_ = std::move(projects);
  labels_.set_projects(projects_);
  Q_EMIT projectsChanged();
}

void Workspace::set_services(Services which, QList<ServiceConfig> services) {
  services_[index(which)] = std::move(services);
  Q_EMIT servicesChanged(which);
}

void Workspace::replace_service(Services which, qsizetype position, const ServiceConfig& record) {
  services_[index(which)][position] = record;
  Q_EMIT serviceReplaced(which, position);
}

void Workspace::set_ai_config(const AIConfig& config, bool key_known) {
  ai_config_ = config;
  ai_key_known_ = key_known;
  Q_EMIT aiConfigChanged();
}

void Workspace::set_ai_result(std::optional<AIResult> result) {
  ai_result_ = std::move(result);
  Q_EMIT aiResultChanged();
}

}  // namespace opsdesk
