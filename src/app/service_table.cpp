#include "app/service_table.h"

#include <algorithm>

#include "app/tables.h"

namespace opsdesk {
namespace {

constexpr int kIdRole = Qt::UserRole;

void fill_item(QTreeWidgetItem* item, const ServiceConfig& record) {
  item->setText(0, record.service_name);
  item->setText(1, record.jar_name);
  item->setText(2, record.deploy_dir);
  for (int column = 0; column < 3; ++column) item->setTextAlignment(column, Qt::AlignCenter);
}

}  // namespace

ServiceTable::ServiceTable(QWidget* parent) : QTreeWidget(parent) {
  setColumnCount(3);
  setHeaderLabels({QStringLiteral("服务名"), QStringLiteral("jar文件名"), QStringLiteral("部署目录")});
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  configure_table(this, {{QStringLiteral("服务名"), 190, 120},
                         {QStringLiteral("jar文件名"), 360, 240},
                         {QStringLiteral("部署目录"), 220, 160}});
}

void ServiceTable::_clear_tree() { clear(); }

void ServiceTable::_render_service_configs(const QList<ServiceConfig>& records) {
  _clear_tree();
  QList<QTreeWidgetItem*> items;
  items.reserve(records.size());
  for (qsizetype position = 0; position < records.size(); ++position) {
    auto* item = new QTreeWidgetItem;
    item->setData(0, kIdRole, QString::number(position));
    fill_item(item, records[position]);
    items.append(item);
  }
  addTopLevelItems(items);
  clearSelection();
}

void ServiceTable::_update_service_tree_item(qsizetype position, const ServiceConfig& record) {
  for (int i = 0; i < topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = topLevelItem(i);
    if (row_id(item) == QString::number(position)) fill_item(item, record);
  }
}

QList<qsizetype> ServiceTable::selected_positions() const {
  QList<qsizetype> positions;
  for (const QTreeWidgetItem* item : selectedItems()) positions.append(row_id(item).toLongLong());
  std::sort(positions.begin(), positions.end());
  return positions;
}

QString ServiceTable::row_id(const QTreeWidgetItem* item) { return item->data(0, kIdRole).toString(); }

}  // namespace opsdesk
