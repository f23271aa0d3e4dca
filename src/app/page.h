#pragma once

#include <QList>
#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;

namespace opsdesk {

class ProjectPicker;

// What the pages share: their buttons, found by text, and their frames and bars.
class Page : public QWidget {
  Q_OBJECT

 public:
  using QWidget::QWidget;

  // The page's button with that text, or none.
  QPushButton* button(const QString& text) const;

 protected:
  QPushButton* add_button(const QString& text, std::function<void()> action);
  // A section frame 12 pixels from the page's sides, with `top` and `bottom` pixels above and below.
  static QWidget* place_section(QWidget* section, int top = 6, int bottom = 6);
  // A left-aligned row of buttons, 8 pixels apart, 12 from the page's sides and 4 above and below.
  QWidget* button_row(const QList<std::pair<QString, std::function<void()>>>& buttons);

  // The row above a page that works on one project: "项目", the picker (42 characters and
  // stretching), the caption for the project's MDM version and "刷新项目".
  struct ProjectBar {
    QWidget* widget;
    ProjectPicker* picker;
    QLabel* version_caption;
  };
  ProjectBar project_bar(std::function<void()> follow_up, std::function<void()> refresh);

 private:
  QList<QPushButton*> buttons_;
};

}  // namespace opsdesk
