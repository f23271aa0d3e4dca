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

// The column widths for a table `available` pixels wide: the given widths where they fit;
// otherwise every column gives up width in proportion to its own, none below its minimum. When
// even the minimums do not fit, the columns keep their minimums and the table scrolls.
QList<int> fitted_widths(const QList<TableColumn>& columns, int available);

// Lays out a flat multi-column table whose model is already set: headings only (no tree
// column), centred headings, the given widths, and columns that the user cannot make narrower
// than their minimum. A vertical scroll bar stands on the right. Whenever the table's width
// changes, the columns are fitted to it again (fitted_widths); the last one takes what is left.
void configure_table(QTreeView* view, const QList<TableColumn>& columns);

// Keeps room for `rows` rows of text under the headings, however low the window: the page
// scrolls instead.
void keep_rows_visible(QTreeView* view, int rows);

}  // namespace opsdesk
