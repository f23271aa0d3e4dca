#include "app/page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/project_picker.h"

namespace opsdesk {

QPushButton* Page::button(const QString& text) const {
  for (QPushButton* button : buttons_)
    if (button->text() == text) return button;
  return nullptr;
}

QPushButton* Page::add_button(const QString& text, std::function<void()> action) {
  auto* button = new QPushButton(text);
  connect(button, &QPushButton::clicked, this, std::move(action));
  buttons_.append(button);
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
  row->addStretch(1);
  return bar;
}

Page::ProjectBar Page::project_bar(std::function<void()> follow_up, std::function<void()> refresh) {
  auto* bar = new QWidget;
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(12, 12, 12, 6);
  row->setSpacing(8);
  auto* picker = new ProjectPicker(std::move(follow_up));
  picker->setMinimumContentsLength(42);
  picker->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  auto* caption = new QLabel(QStringLiteral("MDM版本号："));
  caption->setTextFormat(Qt::PlainText);  // the version is whatever the engineer typed
  row->addWidget(new QLabel(QStringLiteral("项目")));
  row->addWidget(picker, 1);
  row->addWidget(caption);
  row->addWidget(add_button(QStringLiteral("刷新项目"), std::move(refresh)));
  return {bar, picker, caption};
}

}  // namespace opsdesk
