#include "app/project_app.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QWindow>
#include <chrono>
#include <iterator>

#include "app/ai_page.h"
#include "app/app_icon.h"
#include "app/command_page.h"
#include "app/log_page.h"
#include "app/shared_looks.h"
#include "app/message_boxes.h"
#include "app/process_setup.h"
#include "app/projects_page.h"

namespace opsdesk {
namespace {

// How long after the last new project list its leftovers are handed back to the system.
constexpr std::chrono::milliseconds kMemoryReleaseDelay{3000};

struct PageInfo {
  PageKey key;
  const char* nav_text;
  const char* title;
};

constexpr PageInfo kPages[] = {
    {PageKey::projects, "项目管理", "项目管理"},          {PageKey::backup, "备份命令", "备份命令生成"},
    {PageKey::migration, "文件迁移", "文件迁移命令生成"}, {PageKey::ai, "AI服务识别", "AI服务识别"},
    {PageKey::logs, "日志截取", "日志截取命令生成"},
};

const PageInfo& page_info(PageKey key) {
  for (const PageInfo& info : kPages)
    if (info.key == key) return info;
  Q_UNREACHABLE();
}

QLabel* make_label(const QString& text, const QFont& font, const char* color) {
  auto* label = new QLabel(text);
  label->setFont(font);
  set_text_color(label, QColor(QLatin1String(color)));
  return label;
}

// Navigation button colours: background, text, and background while hovered or pressed.
QString nav_button_style(const char* background, const char* text, const char* active) {
  return QStringLiteral(
             "QPushButton { background: %1; color: %2; border: none; outline: none;"
             " text-align: left; padding: 11px 16px; }"
             "QPushButton:hover, QPushButton:pressed { background: %3; }")
      .arg(QLatin1String(background), QLatin1String(text), QLatin1String(active));
}

}  // namespace

// Start-up, in this order: the window and its icon, the stores and the AI settings, the pages,
// the project list.
ProjectApp::ProjectApp(const AppServices& services)
    : message_boxes_(services.message_boxes),
      store_(services.secrets, services.data_dir),
      ai_config_store_(services.secrets, services.data_dir) {
  setWindowTitle(QStringLiteral("运维项目管理"));
  fit_on_screen(QSize(0, 0));
  paint_widget(this, QColor(QLatin1String(colors::kWindow)));
  show();

  const QIcon icon(QPixmap::fromImage(make_app_icon()));
  setWindowIcon(icon);
  QApplication::setWindowIcon(icon);  // the dialogs carry it too

  _load_ai_config();

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  QWidget* sidebar = _build_sidebar();
  QWidget* content = _build_content(services);
  layout->addWidget(sidebar);
  layout->addWidget(content, 1);
  sidebar->show();  // children added to a visible window stay hidden until shown
  content->show();
  show_page(PageKey::projects);

  connect(&workspace_, &Workspace::refreshRequested, this, &ProjectApp::refresh_projects);
  memory_release_.setSingleShot(true);
  memory_release_.setInterval(kMemoryReleaseDelay);
  connect(&memory_release_, &QTimer::timeout, this, [] { return_free_memory(); });
  connect(&workspace_, &Workspace::projectsChanged, &memory_release_, qOverload<>(&QTimer::start));
  // Ctrl+Tab and Ctrl+Shift+Tab go through the pages in the order of the sidebar, round.
  const auto cycle = [this](int step) {
    constexpr int count = int(std::size(kPages));
    show_page(PageKey((int(current_page_) + step + count) % count));
  };
  for (const QKeySequence& keys : {QKeySequence(Qt::CTRL | Qt::Key_Tab)})
    connect(new QShortcut(keys, this), &QShortcut::activated, this, [cycle] { cycle(1); });
  for (const QKeySequence& keys :
       {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab)})
    connect(new QShortcut(keys, this), &QShortcut::activated, this, [cycle] { cycle(-1); });
  // The window stands on the screen before the rest is built and before the first listing,
  // which may wait for the keyring.
  paint_now();
  _build_hidden_pages(services);
  refresh_projects();
}

QSize fit_on_screen(QSize wanted, QSize frame, const QRect& available) {
  return wanted.boundedTo(available.size() - frame).expandedTo(QSize(1, 1));
}

void ProjectApp::fit_on_screen(QSize frame) {
  const QRect available = screen() ? screen()->availableGeometry() : QRect(QPoint(), DEFAULT_SIZE);
  setMinimumSize(opsdesk::fit_on_screen(MINIMUM_SIZE, frame, available));
  resize(opsdesk::fit_on_screen(DEFAULT_SIZE, frame, available));
}

void ProjectApp::paint_now() {
  QElapsedTimer waited;
  waited.start();
  while (!(windowHandle() && windowHandle()->isExposed()) && waited.elapsed() < 2000)
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
  // Now that the window manager has framed the window, the frame must fit on the screen too.
  const QSize frame = frameGeometry().size() - size();
  if (!frame.isNull()) fit_on_screen(frame);
  repaint();
}

// The pages read the workspace and the stores up to their last repaint, so they go first.
ProjectApp::~ProjectApp() { qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly)); }

// Runs before the pages exist: a failing load is reported over the still empty window. What the
// file says still counts when only the key could not be read (a locked keyring); a faulty file
// gives way to the defaults. Either way the stored key is unknown and saving keeps it.
void ProjectApp::_load_ai_config() {
  try {
    workspace_.set_ai_config(ai_config_store_.load());
  } catch (const AIError& error) {
    message_boxes_.error(this, QStringLiteral("AI配置读取失败"), error.message());
    AIConfig settings{DEFAULT_AI_BASE_URL, DEFAULT_AI_MODEL, QString()};
    try {
      settings = ai_config_store_.load_file_settings();
    } catch (const AIError&) {
    }
    workspace_.set_ai_config(settings, false);
  }
}

QWidget* ProjectApp::_build_sidebar() {
  auto* sidebar = new QFrame;
  sidebar->setObjectName(QStringLiteral("sidebar"));
  sidebar->setFixedWidth(196);
  sidebar->setStyleSheet(
      QStringLiteral("QFrame#sidebar { background: #fbfdff; border: 1px solid #e2e8f0; }"));
  auto* column = new QVBoxLayout(sidebar);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  QLabel* heading = make_label(QStringLiteral("运维管理"), ui_font(16, true), "#0f172a");
  heading->setContentsMargins(18, 18, 18, 18);
  column->addWidget(heading);
  QLabel* subtitle =
      make_label(QStringLiteral("Operations"), ui_font(9, false, QStringLiteral("Segoe UI")), "#94a3b8");
  subtitle->setContentsMargins(18, 0, 18, 0);
  column->addWidget(subtitle);

  column->addSpacing(18 - 4);
  for (const PageInfo& info : kPages) {
    auto* button = new QPushButton(QString::fromUtf8(info.nav_text));
    button->setFont(ui_font(10, true));
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::NoFocus);  // the keyboard switches pages through the shortcuts
    const int number = int(info.key) + 1;
    button->setToolTip(QStringLiteral("%1（Ctrl+%2；Ctrl+Tab / Ctrl+Shift+Tab 切换页面）")
                           .arg(QString::fromUtf8(info.nav_text))
                           .arg(number));
    connect(button, &QPushButton::clicked, this, [this, key = info.key] { show_page(key); });
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_0 + number)), this);
    connect(shortcut, &QShortcut::activated, this, [this, key = info.key] { show_page(key); });
    auto* row = new QHBoxLayout;
    row->setContentsMargins(10, 4, 10, 4);
    row->addWidget(button);
    column->addLayout(row);
    nav_buttons_.insert(info.key, button);
  }
  column->addStretch(1);

  auto* reminder = new QFrame;
  reminder->setObjectName(QStringLiteral("reminder"));
  reminder->setStyleSheet(
      QStringLiteral("QFrame#reminder { background: #f8fafc; border: 1px solid #e2e8f0; }"));
  auto* reminder_column = new QVBoxLayout(reminder);
  reminder_column->setContentsMargins(12, 8, 12, 8);
  reminder_column->setSpacing(16);  // 8 pixels below the title and 8 above the lines
  reminder_column->addWidget(make_label(QStringLiteral("运维提醒"), ui_font(10, true), "#0f172a"));
  reminder_column->addWidget(
      make_label(QStringLiteral("迁移前先备份\n命令只生成不执行\n支持 MDM9/12/13"), ui_font(9), "#64748b"));
  auto* reminder_row = new QHBoxLayout;
  reminder_row->setContentsMargins(12, 16, 12, 14);
  reminder_row->addWidget(reminder);
  column->addLayout(reminder_row);
  return sidebar;
}

QWidget* ProjectApp::_build_content(const AppServices& services) {
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(12);
  page_title_ = make_label(QString(), ui_font(18, true), colors::kHeading);
  column->addWidget(page_title_);
  page_stack_ = new QStackedWidget;
  column->addWidget(page_stack_, 1);
  _add_page(PageKey::projects, new ProjectsPage(workspace_, services.message_boxes, store_));
  return content;
}

// The pages behind the projects page, built once the window stands on the screen.
void ProjectApp::_build_hidden_pages(const AppServices& services) {
  MessageBoxes& boxes = services.message_boxes;
  auto* backup = new CommandPage(workspace_, boxes, services.clock, CommandPage::Kind::backup);
  auto* migration = new CommandPage(workspace_, boxes, services.clock, CommandPage::Kind::migration);
  auto* ai = new AIPage(workspace_, boxes, ai_config_store_, services.chat_transport);
  auto* logs = new LogPage(workspace_, boxes, services.clock, services.chat_transport);
  _add_page(PageKey::backup, backup);
  _add_page(PageKey::migration, migration);
  _add_page(PageKey::ai, ai);
  _add_page(PageKey::logs, logs);
  hand_on_new_projects(qobject_cast<ProjectsPage*>(pages_.value(PageKey::projects)), backup, migration, ai, logs);
}

void ProjectApp::_add_page(PageKey key, QWidget* page) {
  paint_widget(page, QColor(QLatin1String(colors::kPage)));
  pages_.insert(key, page);
  QScrollArea* frame = scroll_vertically(page);
  frames_.insert(key, frame);
  page_stack_->addWidget(frame);  // in the order of the page table
}

// Who takes a new project list, in this order: the projects table; the backup picker, which
// reloads the backup services; the migration picker and services; the AI picker; the log picker
// and service choices. Every picker keeps its project by id.
void ProjectApp::hand_on_new_projects(ProjectsPage* projects, CommandPage* backup, CommandPage* migration,
                                      AIPage* ai, LogPage* logs) {
  connect(&workspace_, &Workspace::projectsChanged, projects, &ProjectsPage::show_projects);
  connect(&workspace_, &Workspace::projectsChanged, backup, &CommandPage::refresh_projects);
  connect(&workspace_, &Workspace::projectsChanged, migration, &CommandPage::refresh_projects);
  connect(&workspace_, &Workspace::projectsChanged, ai, &AIPage::_refresh_ai_projects);
  connect(&workspace_, &Workspace::projectsChanged, logs, &LogPage::_refresh_log_projects);
}

QString ProjectApp::page_title() const { return page_title_->text(); }

void ProjectApp::show_page(PageKey key) {
  current_page_ = key;
  page_title_->setText(QString::fromUtf8(page_info(key).title));
  page_stack_->setCurrentWidget(frames_.value(key));
  for (auto button = nav_buttons_.cbegin(); button != nav_buttons_.cend(); ++button) {
    button.value()->setStyleSheet(button.key() == key ? nav_button_style("#eaf2ff", "#1d4ed8", "#dbeafe")
                                                      : nav_button_style("#fbfdff", "#475569", "#f1f5f9"));
  }
}

void ProjectApp::refresh_projects() {
  QList<Project> projects;
  try {
    projects = store_.list_projects();
  } catch (const StorageError& error) {
    message_boxes_.error(this, QStringLiteral("读取失败"), error.message());
  }
  workspace_.set_projects(std::move(projects));
}

}  // namespace opsdesk
