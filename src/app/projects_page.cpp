/*
 * Shows the projects page: a search bar with four action buttons, a five-column table and a status
 * line with the total and shown counts. ProjectTableModel reads the workspace's list directly and
 * keeps only the positions of the matching projects. show_projects drops the cached search texts
 * for a new list, and each render filters again, clears the selection and updates the counts. Add,
 * edit and delete go through the store from a dialog or a confirmation and then ask the workspace
 * for a refresh. Event filters add double-click, Return and Delete to the table and redraw on keys
 * in the search field that leave the text unchanged.
 */
#include "app/projects_page.h"

#include <QAbstractTableModel>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <numeric>

#include "app/message_boxes.h"
#include "app/project_dialog.h"
#include "app/shared_looks.h"
#include "app/table_layout.h"
#include "common/unicode_text.h"
#include "storage/project_store.h"

namespace opsdesk {

// Counts characters rather than UTF-16 units. A high surrogate directly followed by a low one
// counts once, so "ab" plus one emoji gives 3 stars instead of 4. A lone surrogate counts as one,
// and an empty password gives an empty string.
QString masked_password(const QString& password) {
  qsizetype characters = 0;
  for (auto i = password.cbegin(); i != password.cend(); ++i) {
    if (i->isHighSurrogate() && i + 1 != password.cend() && (i + 1)->isLowSurrogate()) ++i;
    ++characters;
  }
  return QString(std::min<qsizetype>(characters, 8), u'*');
}

// The projects of the workspace's list that match the search, in list order. The case-folded
// search texts are worked out once per list, when the first search needs them, so that a
// keystroke only scans them.
class ProjectTableModel : public QAbstractTableModel {
 public:
  explicit ProjectTableModel(const Workspace& workspace, QObject* parent)
      : QAbstractTableModel(parent), workspace_(workspace) {}

  // The workspace has a new list.
  void reload() { haystacks_.clear(); }

  // Shows the projects whose joined name, kind, account and version hold the keyword.
  void filter(const QString& keyword) {
    // The view is reset as a whole, because the set and the order of visible rows can change
    // completely with every keystroke.
    const QList<Project>& projects = workspace_.projects();
    beginResetModel();
    visible_.clear();
    // An empty keyword shows every project; iota numbers the positions in order, so 3 projects
    // give 0, 1, 2.
    if (keyword.isEmpty()) {
      visible_.resize(projects.size());
      std::iota(visible_.begin(), visible_.end(), qsizetype(0));
    } else {
      // An empty cache, as after reload, or one whose size differs from the list's is rebuilt;
      // otherwise the stored texts are reused. The keyword arrives already case-folded, so a plain
      // contains on folded texts matches regardless of case.
      if (haystacks_.size() != projects.size()) fold_search_texts();
      for (qsizetype i = 0; i < projects.size(); ++i)
        if (haystacks_[i].contains(keyword)) visible_.append(i);
    }
    endResetModel();
  }

  // Counts the whole list, not just the rows that match.
  qsizetype total() const { return workspace_.projects().size(); }
  // `row` is a visible row; visible_ turns it into the project's position in the workspace's list.
  const Project& project_at(int row) const { return workspace_.projects()[visible_[row]]; }

  // A flat table: no index has child rows.
  int rowCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : int(visible_.size());
  }
  int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 5; }

  QVariant data(const QModelIndex& index, int role) const override {
    // Every cell and role asking for alignment is centred, whatever the column.
    if (role == Qt::TextAlignmentRole) return int(Qt::AlignCenter);
    // A name too long for its column shows in full when the pointer rests on it.
    if (role == Qt::ToolTipRole && index.column() == 0) return project_at(index.row()).project_name;
    if (role != Qt::DisplayRole) return {};
    const Project& project = project_at(index.row());
    switch (index.column()) {
      case 0:
        return project.project_name;
      case 1:
        return project.vpn_type;
      case 2:
        return project.vpn_user;
      case 3:
        return masked_password(project.vpn_password);
      case 4:
        return project.mdm_version;
    }
    return {};
  }

  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    static const char* const headings[] = {"项目名称", "VPN登录方式", "VPN账号", "VPN密码", "MDM版本号"};
    // Any section outside the five columns, or a vertical header, gets no data.
    if (orientation != Qt::Horizontal || section < 0 || section >= 5) return {};
    if (role == Qt::DisplayRole) return QString::fromUtf8(headings[section]);
    if (role == Qt::TextAlignmentRole) return int(Qt::AlignCenter);
    return {};
  }

 private:
  // Fields are joined with single spaces, so a keyword can span the end of one field and the start
  // of the next, for example the end of a name and the start of the kind. The password is not part
  // of the text, so a search never matches on it.
  void fold_search_texts() {
    const QList<Project>& projects = workspace_.projects();
    haystacks_.clear();
    haystacks_.reserve(projects.size());
    for (const Project& project : projects) {
      haystacks_.append(full_case_fold(project.project_name + u' ' + project.vpn_type + u' ' +
                                       project.vpn_user + u' ' + project.mdm_version));
    }
  }

  const Workspace& workspace_;
  QList<QString> haystacks_;
  QList<qsizetype> visible_;
};

// The model is a child of the page and goes with it.
ProjectsPage::ProjectsPage(Workspace& workspace, MessageBoxes& message_boxes, ProjectStore& store)
    : Page(workspace, message_boxes), store_(store), model_(new ProjectTableModel(workspace, this)) {
  search_ = new QLineEdit;
  search_->installEventFilter(this);
  // Every edit of the search text, typed or pasted, filters again at once.
  connect(search_, &QLineEdit::textChanged, this, [this] { _render_projects(); });

  auto* tools = new QHBoxLayout;
  tools->setContentsMargins(12, 12, 12, 6);
  tools->setSpacing(0);
  tools->addWidget(label_for(QStringLiteral("搜索"), search_));
  tools->addSpacing(8);
  tools->addWidget(search_, 1);
  tools->addSpacing(10);
  const std::pair<QString, std::function<void()>> actions[] = {
      {QStringLiteral("新增"), [this] { add_project(); }},
      {QStringLiteral("编辑"), [this] { edit_project(); }},
      {QStringLiteral("删除"), [this] { delete_project(); }},
      {QStringLiteral("刷新"), [this] { workspace_.request_refresh(); }},
  };
  for (const auto& [text, action] : actions) {
    // Spacing goes before every button except the first, which is recognised by its text.
    if (text != actions[0].first) tools->addSpacing(8);  // 4 pixels on either side of each button
    tools->addWidget(add_button(text, action));
  }

  tree_ = new QTreeView;
  tree_->setAccessibleName(QStringLiteral("项目列表"));  // the table has no caption of its own
  tree_->setModel(model_);
  tree_->setSelectionMode(QAbstractItemView::SingleSelection);
  tree_->setSelectionBehavior(QAbstractItemView::SelectRows);
  tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  configure_table(tree_, {{QStringLiteral("项目名称"), 230, 160},
                          {QStringLiteral("VPN登录方式"), 190, 150},
                          {QStringLiteral("VPN账号"), 160, 120},
                          {QStringLiteral("VPN密码"), 130, 90},
                          {QStringLiteral("MDM版本号"), 150, 110}});
  // Mouse events arrive at the viewport, key events at the view itself, so both are filtered.
  tree_->viewport()->installEventFilter(this);
  tree_->installEventFilter(this);

  status_ = new QLabel;
  status_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addLayout(tools);
  auto* table_row = new QVBoxLayout;
  table_row->setContentsMargins(12, 6, 12, 6);
  table_row->addWidget(tree_);
  column->addLayout(table_row, 1);
  auto* status_row = new QVBoxLayout;
  status_row->setContentsMargins(12, 6, 12, 12);
  status_row->addWidget(status_);
  column->addLayout(status_row);
}

ProjectsPage::~ProjectsPage() = default;

bool ProjectsPage::eventFilter(QObject* watched, QEvent* event) {
  // Every key release in the search field redraws. A key that changed the text has already
  // redrawn through textChanged; the others (arrows, Home, End) redraw here, which clears the
  // selection all the same.
  if (watched == search_ && event->type() == QEvent::KeyPress) text_before_key_ = search_->text();
  if (watched == search_ && event->type() == QEvent::KeyRelease && search_->text() == text_before_key_)
    _render_projects();
  // A double-click edits the project under the pointer; one under the rows does nothing.
  if (watched == tree_->viewport() && event->type() == QEvent::MouseButtonDblClick) {
    const auto* click = static_cast<QMouseEvent*>(event);
    // Returns true for any double-click on the viewport, so the view's own double-click handling
    // never runs, even when the click falls below the rows.
    if (tree_->indexAt(click->position().toPoint()).isValid()) edit_project();
    return true;
  }
  // In the table Return edits the selected project and Delete asks to delete it.
  if (watched == tree_ && event->type() == QEvent::KeyPress && _selected_project()) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      edit_project();
      return true;
    }
    if (key == Qt::Key_Delete) {
      delete_project();
      return true;
    }
  }
  return Page::eventFilter(watched, event);
}

// The cache must be dropped before filtering, so that the search texts are built from the new
// list.
void ProjectsPage::show_projects() {
  model_->reload();
  _render_projects();
}

void ProjectsPage::_render_projects() {
  // The keyword is trimmed and folded the same way as the cached texts, so "  North " finds a
  // project named "north".
  model_->filter(full_case_fold(search_->text().trimmed()));
  tree_->clearSelection();
  // The current index is cleared as well, so no row keeps the keyboard cursor after a redraw.
  tree_->setCurrentIndex(QModelIndex());
  // With 10 projects of which 3 match, this reads "共 10 个项目，当前显示 3 个。".
  status_->setText(
      QStringLiteral("共 %1 个项目，当前显示 %2 个。").arg(model_->total()).arg(model_->rowCount()));
}

std::optional<Project> ProjectsPage::_selected_project() const {
  const QModelIndexList rows = tree_->selectionModel()->selectedRows();
  if (rows.isEmpty()) return std::nullopt;
  // With single selection the first selected row is the only one; the model maps it to the project
  // in the list.
  return model_->project_at(rows.first().row());
}

void ProjectsPage::add_project() {
  // The dialog shows itself in its constructor, so no pointer to it is kept here.
  new ProjectDialog(
      owner(), QStringLiteral("新增项目"),
      [this](const ProjectFields& fields) {
        // A StorageError from the store leaves the callback before the refresh, and the dialog
        // shows it and stays open.
        store_.create_project(fields);
        workspace_.request_refresh();
      },
      message_boxes_);
}

void ProjectsPage::edit_project() {
  const std::optional<Project> project = _selected_project();
  if (!project) {
    message_boxes_.information(owner(), QStringLiteral("请选择项目"),
                               QStringLiteral("请先选择一个需要编辑的项目。"));
    return;
  }
  new ProjectDialog(
      owner(), QStringLiteral("编辑项目"),
      [this, id = project->id](const ProjectFields& fields) {
        store_.update_project(id, fields);
        workspace_.request_refresh();
      },
      message_boxes_, project);
}

void ProjectsPage::delete_project() {
  const std::optional<Project> project = _selected_project();
  if (!project) {
    message_boxes_.information(owner(), QStringLiteral("请选择项目"),
                               QStringLiteral("请先选择一个需要删除的项目。"));
    return;
  }
  // Declining the question leaves the store untouched.
  if (!message_boxes_.question(
          owner(), QStringLiteral("确认删除"),
          QStringLiteral("确定删除项目「%1」吗？对应 VPN 账号密码也会删除。").arg(project->project_name)))
    return;
  try {
    store_.delete_project(project->id);
  } catch (const StorageError& error) {
    // After a failed delete no refresh is requested, and the list stays as it was.
    message_boxes_.error(owner(), QStringLiteral("删除失败"), error.message());
    return;
  }
  workspace_.request_refresh();
}

}  // namespace opsdesk
