#pragma once

#include <QList>
#include <QTreeWidget>

#include "commands/service_config.h"

namespace opsdesk {

// A page's service packages as a table: one row per record of the page's list, in list order,
// identified by the record's position ("0", "1", ...). The list stays the truth; rows are only
// replaced all together (render) or rewritten in place (update). Several rows can be selected.
class ServiceTable : public QTreeWidget {
  Q_OBJECT

 public:
  explicit ServiceTable(QWidget* parent = nullptr);

  // Replaces every row by the records; no row is selected afterwards.
  void _render_service_configs(const QList<ServiceConfig>& records);
  // Rewrites the row at `position`; it keeps its place and its selection.
  void _update_service_tree_item(qsizetype position, const ServiceConfig& record);
  void _clear_tree();

  // The positions of the selected rows, top to bottom, whatever the order of selection.
  QList<qsizetype> selected_positions() const;
  // The identifier of a row ("0" for the first record).
  static QString row_id(const QTreeWidgetItem* item);
};

}  // namespace opsdesk
