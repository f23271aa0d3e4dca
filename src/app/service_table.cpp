/*
 * Shows one of the workspace's service lists as a three-column, read-only table and reports which
 * rows are selected. The model keeps no copy of the records: every call reads the workspace's list
 * afresh. The workspace's signals, filtered to the list the model was built for, tell it when to
 * reset or repaint a row. The view owns its model and hands the column widths to configure_table.
 */
#include "app/service_table.h"

#include <algorithm>

#include "app/table_layout.h"

namespace opsdesk {

ServiceTableModel::ServiceTableModel(Workspace& workspace, Workspace::Services which, QObject* parent)
    : QAbstractTableModel(parent), workspace_(workspace), which_(which) {
  connect(&workspace, &Workspace::servicesChanged, this, [this](Workspace::Services changed) {
    if (changed != which_) return;
    // An empty reset is enough because the data is read live: the row count and cells then come
    // from the new list.
    beginResetModel();
    endResetModel();
  });
  connect(&workspace, &Workspace::serviceReplaced, this, [this](Workspace::Services changed, qsizetype position) {
    // Only columns 0 to 2 of that one row are repainted, so the row count and the selection stay.
    if (changed == which_) Q_EMIT dataChanged(index(int(position), 0), index(int(position), 2));
  });
}

int ServiceTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(services().size());
}

int ServiceTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 3; }

QVariant ServiceTableModel::data(const QModelIndex& index, int role) const {
  // A row past the list's end yields an empty value.
  if (!index.isValid() || index.row() >= services().size()) return {};
  if (role == Qt::TextAlignmentRole) return int(Qt::AlignCenter);
  if (role == IdRole) return QString::number(index.row());
  if (role != Qt::DisplayRole) return {};
  const ServiceConfig& record = services()[index.row()];
  switch (index.column()) {
    case 0:
      return record.service_name;
    case 1:
      return record.jar_name;
    case 2:
      return record.deploy_dir;
  }
  return {};
}

QVariant ServiceTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  static const char* const headings[] = {"服务名", "jar文件名", "部署目录"};
  if (orientation != Qt::Horizontal || section < 0 || section >= 3) return {};
  if (role == Qt::DisplayRole) return QString::fromUtf8(headings[section]);
  if (role == Qt::TextAlignmentRole) return int(Qt::AlignCenter);
  return {};
}

ServiceTable::ServiceTable(Workspace& workspace, Workspace::Services which, QWidget* parent)
    : QTreeView(parent) {
  setModel(new ServiceTableModel(workspace, which, this));
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  configure_table(this, {{QStringLiteral("服务名"), 190, 120},
                         {QStringLiteral("jar文件名"), 360, 240},
                         {QStringLiteral("部署目录"), 220, 160}});
}

QList<qsizetype> ServiceTable::selected_positions() const {
  QList<qsizetype> positions;
  for (const QModelIndex& row : selectionModel()->selectedRows()) positions.append(row.row());
  // selectedRows() follows the order of selection; sorting makes a selection of row 3 and then row
  // 1 come back as 1, 3.
  std::sort(positions.begin(), positions.end());
  return positions;
}

}  // namespace opsdesk
