#pragma once

#include <QFont>
#include <QGroupBox>
#include <QScrollBar>
#include <QString>
#include <QTextDocument>

class QColor;
class QLabel;
class QLineEdit;
class QScrollArea;
class QWidget;

namespace opsdesk {

// The looks that the pages share; everything else keeps the toolkit's default look.
namespace colors {
inline constexpr const char* kWindow = "#f4f7fb";
inline constexpr const char* kPage = "#ffffff";
inline constexpr const char* kSectionBorder = "#e5e7eb";
inline constexpr const char* kSectionCaption = "#334155";
inline constexpr const char* kHint = "#6b7280";
inline constexpr const char* kHeading = "#0f172a";
}  // namespace colors

// "Microsoft YaHei UI" where installed; elsewhere the font system substitutes.
QFont ui_font(int points, bool bold = false, const QString& family = QStringLiteral("Microsoft YaHei UI"));

// Fills the widget's background with `background` and draws its text in `text` (if given).
void paint_widget(QWidget* widget, const QColor& background, const QColor* text = nullptr);
void set_text_color(QWidget* widget, const QColor& text);

// A white frame with a caption that groups a part of a page, with 12 pixels of inner margin.
// The caption is bold; the part's own widgets go into body() and keep the default font.
class Section : public QGroupBox {
 public:
  explicit Section(const QString& caption, QWidget* parent = nullptr);
  QWidget* body() const { return body_; }

 private:
  QWidget* body_;
};
// A text area that keeps the height of `lines` lines of text, however small the window: the
// page around it scrolls instead (see scroll_vertically).
template <typename TextEdit>
class SizedByLines : public TextEdit {
 public:
  // Tab moves the focus on, as in every other field; a pasted tab stays in the text.
  explicit SizedByLines(int lines, QWidget* parent = nullptr) : TextEdit(parent), lines_(lines) {
    this->setTabChangesFocus(true);
  }
  QSize sizeHint() const override { return {TextEdit::sizeHint().width(), lines_height()}; }
  QSize minimumSizeHint() const override { return {TextEdit::minimumSizeHint().width(), lines_height()}; }

 private:
  int lines_height() const {
    int height = lines_ * this->fontMetrics().lineSpacing() + 2 * this->frameWidth() +
                 int(2 * this->document()->documentMargin());
    // A scroll bar that is always there takes its height from the lines.
    if (this->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOn)
      height += this->horizontalScrollBar()->sizeHint().height();
    return height;
  }

  int lines_;
};

// Puts a page into a frameless area that scrolls it up and down when the window is too low for
// it. The page always gets the area's whole width: it never scrolls sideways.
QScrollArea* scroll_vertically(QWidget* page);

// Makes a line edit that holds a secret show each character as "*" while it is masked.
void mask_with_stars(QLineEdit* field);

// The label of `field`: the field is its buddy and takes its text as the name that screen
// readers announce.
QLabel* label_for(const QString& text, QWidget* field);

// A short explanatory label.
QLabel* make_hint(const QString& text, QWidget* parent = nullptr);

}  // namespace opsdesk
