#pragma once

#include <QPlainTextEdit>

#include "app/shared_looks.h"

namespace opsdesk {

class MessageBoxes;

// The area that holds a page's generated commands: 8 lines high, no line wrapping, editable by
// the user; the program reads it back only to copy it.
class CommandOutput : public SizedByLines<QPlainTextEdit> {
  Q_OBJECT

 public:
  // The information texts of one page's copy action.
  struct CopyTexts {
    QString empty;   // shown under "没有命令" when there is nothing to copy
    QString copied;  // shown under "已复制" after a copy
  };

  CommandOutput(CopyTexts texts, QWidget* parent = nullptr);

  // Empties the area, then puts the text in when it is not empty.
  void set_text(const QString& text);
  // The area's text exactly as it stands, lines joined by "\n" (QPlainTextEdit::toPlainText
  // would turn a no-break space into a space, which names another path).
  QString text() const;
  // Puts the area's text, trimmed, on the clipboard and says so in a box owned by `owner`;
  // an area of white space only leaves the clipboard alone and asks for commands first.
  void copy(QWidget* owner, MessageBoxes& message_boxes);

 private:
  CopyTexts texts_;
};

}  // namespace opsdesk
