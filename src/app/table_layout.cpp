#include "app/table_layout.h"

#include <QEvent>
#include <QHeaderView>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <algorithm>
#include <numeric>

namespace opsdesk {
namespace {

// Rows with some air above and below the text.
class RowDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    return QStyledItemDelegate::sizeHint(option, index) + QSize(0, 8);
  }
};

// Fits the columns to the table's width each time the width changes; between two changes the
// user's own column widths stand.
class ColumnFitter : public QObject {
 public:
  ColumnFitter(QTreeView* view, QList<TableColumn> columns)
      : QObject(view), view_(view), columns_(std::move(columns)) {
    view->viewport()->installEventFilter(this);
  }

  void fit() {
    const int width = view_->viewport()->width();
    if (width == fitted_for_) return;
    fitted_for_ = width;
    const QList<int> widths = fitted_widths(columns_, width);
    for (qsizetype i = 0; i < widths.size(); ++i) view_->header()->resizeSection(int(i), widths[i]);
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Resize) fit();
    return false;
  }

 private:
  QTreeView* view_;
  const QList<TableColumn> columns_;
  int fitted_for_ = -1;
};

}  // namespace

// Each row: a line of text, the delegate's air and the style's item margins.
void keep_rows_visible(QTreeView* view, int rows) {
  const int row = view->fontMetrics().height() + 8 + 4;
  view->setMinimumHeight(view->header()->sizeHint().height() + rows * row + 2 * view->frameWidth());
}

QList<int> fitted_widths(const QList<TableColumn>& columns, int available) {
  QList<int> widths;
  for (const TableColumn& column : columns) widths.append(column.width);
  const int wanted = std::accumulate(widths.cbegin(), widths.cend(), 0);
  if (wanted <= available) return widths;

  // Columns that would fall below their minimum keep it; the others share what is left in
  // proportion to their widths. Each round fixes at least one more column or ends.
  QList<bool> at_minimum(columns.size(), false);
  int space = available;
  int shared = wanted;
  for (bool changed = true; changed;) {
    changed = false;
    for (qsizetype i = 0; i < columns.size(); ++i) {
      if (at_minimum[i] || qint64(columns[i].width) * space >= qint64(columns[i].minimum_width) * shared)
        continue;
      at_minimum[i] = true;
      space -= columns[i].minimum_width;
      shared -= columns[i].width;
      changed = true;
    }
  }
  int left = space;
  for (qsizetype i = 0; i < columns.size(); ++i) {
    widths[i] = at_minimum[i] ? columns[i].minimum_width : int(qint64(columns[i].width) * space / shared);
    if (!at_minimum[i]) left -= widths[i];
  }
  // The pixels lost to rounding go to the first shared columns, one each.
  for (qsizetype i = 0; i < columns.size() && left > 0; ++i) {
    if (at_minimum[i]) continue;
    ++widths[i];
    --left;
  }
  return widths;
}

void configure_table(QTreeView* view, const QList<TableColumn>& columns) {
  view->setRootIsDecorated(false);
  view->setItemsExpandable(false);
  view->setUniformRowHeights(true);
  view->setAllColumnsShowFocus(true);
  view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  view->setItemDelegate(new RowDelegate(view));
  QHeaderView* header = view->header();
  header->setDefaultAlignment(Qt::AlignCenter);
  header->setSectionsMovable(false);
  header->setStretchLastSection(true);
  QList<int> minimums;
  for (const TableColumn& column : columns) minimums.append(column.minimum_width);
  header->setMinimumSectionSize(*std::min_element(minimums.cbegin(), minimums.cend()));
  for (qsizetype i = 0; i < columns.size(); ++i) header->resizeSection(int(i), columns[i].width);
  QObject::connect(header, &QHeaderView::sectionResized, header,
                   [header, minimums](int section, int, int size) {
                     if (section < minimums.size() && size < minimums[section])
                       header->resizeSection(section, minimums[section]);
                   });
  new ColumnFitter(view, columns);
}

}  // namespace opsdesk
