#include "app/table_layout.h"

#include <QHeaderView>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <algorithm>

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

}  // namespace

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
}

}  // namespace opsdesk
