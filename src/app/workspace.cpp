/*
 * Holds the state the pages share and builds the project pickers' label list from it. Each
 * Workspace setter stores the new value before emitting its signal, so listeners read the new
 * state. ProjectLabels maps rows to positions in the project list. set_projects removes duplicate
 * labels in one pass, using a local hash table keyed by label_hash, and a later duplicate takes
 * over the earlier one's row. row_of builds a table by id lazily, on its first call after each new
 * list.
 */
#include "app/workspace.h"

namespace opsdesk {

namespace {

// The hash of a label, from its pieces without joining them.
std::size_t label_hash(const Project& project) {
  std::size_t hash = 1469598103934665603ull;  // FNV-1a over the label's code units
  const auto add = [&hash](QStringView text) {
    for (const QChar c : text) hash = (hash ^ c.unicode()) * 1099511628211ull;
  };
  add(project.project_name);
  add(u"（");
  add(project.mdm_version);
  add(u"）");
  return hash;
}

bool same_label(const Project& a, const Project& b) {
  // Different pieces can still join to the same label, e.g. name "a（b" with version "c" and name
  // "a" with version "b（c"; only then are the texts built and compared.
  if (a.project_name == b.project_name && a.mdm_version == b.mdm_version) return true;
  return ProjectLabels::label_of(a) == ProjectLabels::label_of(b);
}

}  // namespace

QString ProjectLabels::label_of(const Project& project) {
  return project.project_name + QStringLiteral("（") + project.mdm_version + QStringLiteral("）");
}

void ProjectLabels::RowTable::reset(qsizetype expected) {
  std::size_t size = 16;
  while (size < std::size_t(2 * expected + 2)) size *= 2;
  slots_.assign(size, {0, -1});
  // Masking with size - 1 wraps an index around the table, because the size is a power of two.
  mask_ = size - 1;
}

template <typename Same>
int ProjectLabels::RowTable::find(std::size_t hash, Same same) const {
  // Linear probing ends at the first free slot; the stored hash is compared before same() is
  // called.
  for (std::size_t i = hash & mask_; slots_[i].second >= 0; i = (i + 1) & mask_)
    if (slots_[i].first == hash && same(slots_[i].second)) return slots_[i].second;
  return -1;
}

void ProjectLabels::RowTable::insert(std::size_t hash, int row) {
  std::size_t i = hash & mask_;
  while (slots_[i].second >= 0) i = (i + 1) & mask_;
  slots_[i] = {hash, row};
}

void ProjectLabels::set_projects(const QList<Project>& projects) {
  beginResetModel();
  projects_ = projects;
  rows_.clear();
  rows_.reserve(projects.size());
  // Emptied rather than rebuilt: row_of rebuilds it on its next call.
  row_of_id_ = {};
  RowTable row_of_label;
  row_of_label.reset(projects.size());
  for (qsizetype i = 0; i < projects.size(); ++i) {
    const Project& project = projects[i];
    const std::size_t hash = label_hash(project);
    // rows_[r] holds the index of the project now in that row, so the comparison is against the
    // latest holder of the label.
    const int row = row_of_label.find(hash, [&](int r) { return same_label(projects[rows_[r]], project); });
    if (row >= 0) {
      rows_[row] = i;  // the later project takes the label's place
    } else {
      row_of_label.insert(hash, int(rows_.size()));
      rows_.append(i);
    }
  }
  endResetModel();
}

int ProjectLabels::row_of(const QString& project_id) const {
  // With no rows, the id table is never built.
  if (rows_.isEmpty()) return -1;
  if (row_of_id_.empty()) {
    row_of_id_.reset(rows_.size());
    for (int row = 0; row < rows_.size(); ++row) row_of_id_.insert(qHash(id_at(row)), row);
  }
  // Returns -1 when the probe reaches a free slot without an id match.
  return row_of_id_.find(qHash(project_id), [&](int row) { return id_at(row) == project_id; });
}

int ProjectLabels::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

QVariant ProjectLabels::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rows_.size()) return {};
  if (role == Qt::DisplayRole || role == Qt::EditRole) return label_of(projects_[rows_[index.row()]]);
  return {};
}

Workspace::Workspace(QObject* parent) : QObject(parent) {}

void Workspace::set_projects(QList<Project> projects) {
  projects_ = std::move(projects);
  // Given the stored list, so the copy in ProjectLabels shares its data.
  labels_.set_projects(projects_);
  Q_EMIT projectsChanged();
}

void Workspace::set_services(Services which, QList<ServiceConfig> services) {
  services_[index(which)] = std::move(services);
  Q_EMIT servicesChanged(which);
}

void Workspace::replace_service(Services which, qsizetype position, const ServiceConfig& record) {
  // position must lie inside the list; no whole-list signal is sent, so views keep their
  // selection.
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
