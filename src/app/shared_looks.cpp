/*
 * Helpers that give the pages their shared appearance: fonts, palette colours, a captioned section
 * frame, a scrolling page wrapper, star-masked secret fields and labelled fields. Each helper
 * changes only the widget it is given, or returns a new widget for the caller to place. Colours
 * come from the colors namespace as strings, parsed by QColor or put into style sheets.
 */
#include "app/shared_looks.h"

#include <QAbstractItemView>
#include <QColor>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QScrollArea>
#include <QVBoxLayout>

namespace opsdesk {

QFont ui_font(int points, bool bold, const QString& family) {
  QFont font(family);
  font.setPointSize(points);
  font.setBold(bold);
  return font;
}

void paint_widget(QWidget* widget, const QColor& background, const QColor* text) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Window, background);
  // With no text colour given, the widget's current text colour stays.
  if (text) palette.setColor(QPalette::WindowText, *text);
  widget->setPalette(palette);
  // Without autoFillBackground the widget would not paint the Window colour, and its parent would
  // show through.
  widget->setAutoFillBackground(true);
}

void set_text_color(QWidget* widget, const QColor& text) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, text);
  // Text is set as well as WindowText, so editors and item views, which draw their text with that
  // role, follow the colour too.
  palette.setColor(QPalette::Text, text);
  widget->setPalette(palette);
}

Section::Section(const QString& caption, QWidget* parent) : QGroupBox(caption, parent), body_(new QWidget) {
  setObjectName(QStringLiteral("section"));
  // The bold 10-point font would pass to every child; the body is reset below.
  setFont(ui_font(10, true));
  // Only the frame itself is styled; the selector keeps the rules off its children.
  setStyleSheet(
      QStringLiteral("QGroupBox#section { background: %1; border: 1px solid %2; margin-top: 0.8em; }"
                     "QGroupBox#section::title { subcontrol-origin: margin; left: 10px; padding: 0 4px;"
                     " color: %3; background: %1; }")
          .arg(QLatin1String(colors::kPage), QLatin1String(colors::kSectionBorder),
               QLatin1String(colors::kSectionCaption)));
  body_->setFont(QFont());  // the application's default font, not the caption's
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(12, 12, 12, 12);
  layout->addWidget(body_);
}

QScrollArea* scroll_vertically(QWidget* page) {
  auto* area = new QScrollArea;
  area->setFrameShape(QFrame::NoFrame);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // A resizable area stretches the page to its own width; with the horizontal bar off, the page
  // can never be wider than the area.
  area->setWidgetResizable(true);
  area->setFocusPolicy(Qt::NoFocus);  // the page's own fields take the focus; the area follows it
  area->setWidget(page);
  return area;
}

void mask_with_stars(QLineEdit* field) {
  field->setEchoMode(QLineEdit::Password);
  field->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));  // 42 is "*"
}

QLabel* label_for(const QString& text, QWidget* field) {
  auto* label = new QLabel(text);
  // As the buddy, the field takes the focus when the label's mnemonic is used.
  label->setBuddy(field);
  field->setAccessibleName(text);
  // A choice's open list is announced under the same name.
  if (auto* choice = qobject_cast<QComboBox*>(field)) choice->view()->setAccessibleName(text);
  return label;
}

QLabel* make_hint(const QString& text, QWidget* parent) {
  auto* hint = new QLabel(text, parent);
  const QColor hint_color(colors::kHint);
  // The hint gets the page's background and the hint colour for its text.
  paint_widget(hint, QColor(colors::kPage), &hint_color);
  return hint;
}

}  // namespace opsdesk
