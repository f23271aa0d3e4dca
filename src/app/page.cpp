/*
 * Provides the pieces every page shares: padded buttons bound to actions, margins around section
 * frames, left-aligned button rows, and the check that asks before a path with look-alike
 * characters goes into a command. ProjectBar sets the picker, version caption and refresh button
 * in one row; choosing a project runs load, which shows the version, puts that version's default
 * services into the bar's workspace list and then calls the page back.
 */
#include "app/page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/message_boxes.h"
#include "app/project_picker.h"
#include "app/shared_looks.h"
#include "commands/mdm_version.h"
#include "commands/shell_commands.h"

namespace opsdesk {
namespace {

// A button whose text keeps some air to its edges, whatever the style gives it.
class PaddedButton : public QPushButton {
 public:
  static constexpr int PADDING = 12;
  using QPushButton::QPushButton;
  QSize sizeHint() const override {
    QSize size = QPushButton::sizeHint();
    // 12 pixels each side: a text 60 pixels wide asks at least 84, even where the style would give
    // less.
    size.setWidth(std::max(size.width(), fontMetrics().horizontalAdvance(text()) + 2 * PADDING));
    return size;
  }
};

}  // namespace

Page::Page(Workspace& workspace, MessageBoxes& message_boxes)
    : workspace_(workspace), message_boxes_(message_boxes) {}

QPushButton* Page::add_button(const QString& text, std::function<void()> action) {
  auto* button = new PaddedButton(text);
  // The page is the connection's context, so the action stops with the page.
  connect(button, &QPushButton::clicked, this, std::move(action));
  return button;
}

QWidget* Page::place_section(QWidget* section, int top, int bottom) {
  auto* holder = new QWidget;
  auto* layout = new QVBoxLayout(holder);
  layout->setContentsMargins(12, top, 12, bottom);
  layout->addWidget(section);
  return holder;
}

QWidget* Page::button_row(const QList<std::pair<QString, std::function<void()>>>& buttons) {
  auto* bar = new QWidget;
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(12, 4, 12, 4);
  row->setSpacing(8);
  for (const auto& [text, action] : buttons) row->addWidget(add_button(text, action));
  // The stretch after the buttons keeps them packed at the left.
  row->addStretch(1);
  return bar;
}

bool Page::confirm_ascii_paths(const QList<std::pair<QString, QString*>>& paths) {
  for (const auto& [field, value] : paths) {
    if (!has_look_alike(*value)) continue;
    const QString ascii = ascii_form(*value);
    // One question per path; the first no stops at once, though earlier yes answers have already
    // replaced their values.
    if (!message_boxes_.question(
            owner(), QStringLiteral("路径中有易混淆的字符"),
            QStringLiteral("%1「%2」中有外形像 ASCII 字符、实际不是的字符（已用【】标出），粘贴到服务器上"
                           "会指向别的路径或执行失败。\n\n改用 ASCII 形式「%3」生成命令吗？选择“否”则不生成命令。")
                .arg(field, mark_look_alikes(*value), ascii)))
      return false;
    *value = ascii;
  }
  return true;
}

ProjectBar::ProjectBar(Workspace& workspace, Workspace::Services services,
                       std::function<void(const std::optional<Project>&)> loaded)
    : workspace_(workspace),
      services_(services),
      loaded_(std::move(loaded)),
      picker_(new ProjectPicker(workspace, [this] { load(); })),
      version_caption_(new QLabel(QStringLiteral("MDM版本号："))) {
  picker_->setMinimumContentsLength(42);
  picker_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  version_caption_->setTextFormat(Qt::PlainText);  // the version is whatever the engineer typed
  // The caption keeps one width, room for a version of 16 characters, so that the picker does
  // not move as versions come and go; a longer version shows whole in the tooltip.
  const QFontMetrics metrics = version_caption_->fontMetrics();
  // Caption text width plus 16 average characters: with an average width of 7 pixels, 112 pixels
  // beyond the prefix.
  version_caption_->setFixedWidth(metrics.horizontalAdvance(version_caption_->text()) +
                                  16 * metrics.averageCharWidth());
  auto* refresh_button = new PaddedButton(QStringLiteral("刷新项目"));
  connect(refresh_button, &QPushButton::clicked, &workspace, &Workspace::request_refresh);

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 12, 12, 6);
  row->setSpacing(8);
  row->addWidget(label_for(QStringLiteral("项目"), picker_));
  row->addWidget(picker_, 1);
  row->addWidget(version_caption_);
  row->addWidget(refresh_button);
}

void ProjectBar::refresh() { picker_->refresh(); }

void ProjectBar::load() {
  const std::optional<Project> project = picker_->selected_project();
  const QString version = project ? project->mdm_version : QString();
  version_caption_->setText(QStringLiteral("MDM版本号：") + version);
  version_caption_->setToolTip(version_caption_->text());
  // Without a project the list is emptied, so no service of a former project stays selectable.
  workspace_.set_services(services_, project ? service_configs_for_mdm_version(version) : QList<ServiceConfig>());
  // The page's callback runs after the workspace holds the new list.
  if (loaded_) loaded_(project);
}

}  // namespace opsdesk
