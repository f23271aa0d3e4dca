#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QObject>
#include <optional>
#include <utility>
#include <vector>

#include "ai_assistant/ai_config.h"
#include "ai_assistant/service_recognition.h"
#include "commands/service_config.h"
#include "storage/project.h"

namespace opsdesk {

// The labels of the project pickers, "{project_name}（{mdm_version}）" in list order, shared by
// every picker. Where two projects give the same label, it is listed once and stands for the
// later project. A label's text is made when a view asks for it, so that a new list costs one
// pass over the projects and no text per project.
class ProjectLabels : public QAbstractListModel {
  Q_OBJECT

 public:
  using QAbstractListModel::QAbstractListModel;

  static QString label_of(const Project& project);

  // Rebuilds the rows from `projects` (a model reset), sharing the list.
  void set_projects(const QList<Project>& projects);
  // The position in the project list of the project a row stands for.
  qsizetype project_index(int row) const { return rows_[row]; }
  const QString& id_at(int row) const { return projects_[rows_[row]].id; }
  // The row that stands for the project with that id, or -1.
  int row_of(const QString& project_id) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  // Rows found by a hash of what they stand for: open addressing, the hashes kept beside the
  // rows so that texts are compared only when their hashes agree.
  class RowTable {
   public:
    void reset(qsizetype expected);
    bool empty() const { return slots_.empty(); }
    // The row with `hash` for which `same(row)` holds, or -1.
    template <typename Same>
    int find(std::size_t hash, Same same) const;
    void insert(std::size_t hash, int row);

   private:
    std::vector<std::pair<std::size_t, int>> slots_;  // (hash, row); row -1 when free
    std::size_t mask_ = 0;
  };

  QList<Project> projects_;
  QList<qsizetype> rows_;
  mutable RowTable row_of_id_;  // made at the first row_of() after a new list
};

// The state the pages share: the project list, the service lists of the backup, migration and
// log pages, the AI settings and the last recognition result. Pages read it, change it through
// its setters and redraw from its signals; none of it is saved here.
class Workspace : public QObject {
  Q_OBJECT

 public:
  enum class Services { backup, migration, logs };
  Q_ENUM(Services)

  explicit Workspace(QObject* parent = nullptr);

  // The projects in the order the store lists them.
  const QList<Project>& projects() const { return projects_; }
  void set_projects(QList<Project> projects);
  ProjectLabels* project_labels() { return &labels_; }
  // Asks the main window to read the project list again.
  void request_refresh() { Q_EMIT refreshRequested(); }

  const QList<ServiceConfig>& services(Services which) const { return services_[index(which)]; }
  // Replaces a whole list (a project's defaults, or the AI page's merge).
  void set_services(Services which, QList<ServiceConfig> services);
  // Puts `record` at `position` of a list; the rest stays as it is.
  void replace_service(Services which, qsizetype position, const ServiceConfig& record);

  // The settings as last loaded or saved. `key_known` is false when the stored key could not
  // be read: the key shown is then empty, and saving leaves the stored key alone unless a new
  // one is typed.
  const AIConfig& ai_config() const { return ai_config_; }
  bool ai_key_known() const { return ai_key_known_; }
  void set_ai_config(const AIConfig& config, bool key_known = true);
  // The settings as they stand in the AI page's fields now, saved or not, untrimmed.
  const AIConfig& ai_fields() const { return ai_fields_; }
  void set_ai_fields(const AIConfig& fields) { ai_fields_ = fields; }

  const std::optional<AIResult>& ai_result() const { return ai_result_; }
  void set_ai_result(std::optional<AIResult> result);

 Q_SIGNALS:
  void projectsChanged();
  void servicesChanged(opsdesk::Workspace::Services which);
  void serviceReplaced(opsdesk::Workspace::Services which, qsizetype position);
  void aiConfigChanged();
  void aiResultChanged();
  void refreshRequested();

 private:
  static int index(Services which) { return int(which); }

  QList<Project> projects_;
  ProjectLabels labels_;
  QList<ServiceConfig> services_[3];
  AIConfig ai_config_;
  bool ai_key_known_ = true;
  AIConfig ai_fields_;
  std::optional<AIResult> ai_result_;
};

}  // namespace opsdesk
