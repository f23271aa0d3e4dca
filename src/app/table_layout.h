#pragma once

#include <QList>
#include <QString>

class QTreeView;

namespace opsdesk {

struct TableColumn {
  QString heading;
  int width;
  int minimum_width;
};

// Lays out a flat multi-column table whose model is already set: headings only (no tree
// column), centred headings, the given widths, and columns that the user cannot make narrower
// than their minimum. A vertical scroll bar stands on the right.
void configure_table(QTreeView* view, const QList<TableColumn>& columns);

}  // namespace opsdesk
