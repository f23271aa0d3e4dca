#pragma once

#include <QFont>
#include <QGroupBox>
#include <QString>
#include <QTextDocument>

class QColor;
class QLabel;
class QLineEdit;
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
// A text area that asks for the height of `lines` lines of text. Unlike a minimum height it
// gives way when the window is too small for every area at its asked height.
template <typename TextEdit>
class SizedByLines : public TextEdit {
 public:
  // Tab moves the focus on, as in every other field; a pasted tab stays in the text.
  explicit SizedByLines(int lines, QWidget* parent = nullptr) : TextEdit(parent), lines_(lines) {
    this->setTabChangesFocus(true);
  }
  QSize sizeHint() const override {
    const int margins = 2 * this->frameWidth() + int(2 * this->document()->documentMargin());
    return {TextEdit::sizeHint().width(), lines_ * this->fontMetrics().lineSpacing() + margins};
  }

 private:
  int lines_;
};

// Makes a line edit that holds a secret show each character as "*" while it is masked.
void mask_with_stars(QLineEdit* field);

// A short explanatory label.
QLabel* make_hint(const QString& text, QWidget* parent = nullptr);

}  // namespace opsdesk
