/*
 * Holds a page's generated commands: set_text replaces the whole content, text reads it back raw
 * so that every character survives, and copy trims that text before putting it on the clipboard.
 */
#include "app/command_output.h"

#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>

#include "app/message_boxes.h"

namespace opsdesk {

CommandOutput::CommandOutput(CopyTexts texts, QWidget* parent)
    : SizedByLines<QPlainTextEdit>(8, parent), texts_(std::move(texts)) {
  setLineWrapMode(QPlainTextEdit::NoWrap);
  // Paths, quotes and blanks are easier to check in the system's fixed-width font.
  setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
}

void CommandOutput::set_text(const QString& text) {
  // Cleared first, so an empty text leaves an empty area instead of the previous commands.
  clear();
  if (!text.isEmpty()) insertPlainText(text);
}

QString CommandOutput::text() const {
  QString text = document()->toRawText();
  // toRawText separates blocks with U+2029, which becomes "\n" here.
  text.replace(QChar::ParagraphSeparator, u'\n');
  return text;
}

void CommandOutput::copy(QWidget* owner, MessageBoxes& message_boxes) {
  const QString text = this->text().trimmed();
  if (text.isEmpty()) {
    message_boxes.information(owner, QStringLiteral("没有命令"), texts_.empty);
    return;
  }
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->clear();
  clipboard->setText(text);
  message_boxes.information(owner, QStringLiteral("已复制"), texts_.copied);
}

}  // namespace opsdesk
