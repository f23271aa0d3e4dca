#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QTreeView>

#include "app/workspace.h"

namespace opsdesk {

// One of the workspace's service lists as a table: one row per record, in list order; a row is
// identified by its record's position. A replaced list resets the table (no row stays selected);
// a replaced record rewrites its row in place, which keeps its selection.
class ServiceTableModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  // The role under which every cell gives its row's identifier ("0" for the first record).
  static constexpr int IdRole = Qt::UserRole;

  ServiceTableModel(Workspace& workspace, Workspace::Services which, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  const QList<ServiceConfig>& services() const { return workspace_.services(which_); }

  Workspace& workspace_;
  const Workspace::Services which_;
};

// The service table of the backup and migration pages: columns "服务名", "jar文件名" and
// "部署目录", several rows selectable.
class ServiceTable : public QTreeView {
  Q_OBJECT

 public:
  ServiceTable(Workspace& workspace, Workspace::Services which, QWidget* parent = nullptr);

  // The positions of the selected rows, top to bottom, whatever the order of selection.
  QList<qsizetype> selected_positions() const;
};

}  // namespace opsdesk
