#pragma once

#include <QList>
#include <QString>
#include <QTest>
#include <functional>
#include <utility>

#include "app/message_boxes.h"

namespace opsdesk::testing {

// Records every message box instead of showing it, and answers questions from a script.
class RecordingMessageBoxes : public MessageBoxes {
 public:
  // Text of a box as the tests write it: a QString, or a UTF-8 literal.
  struct Text : QString {
    Text(const QString& text) : QString(text) {}
    Text(const char* utf8) : QString(QString::fromUtf8(utf8)) {}
  };
  struct Box {
    Box(Text box_kind, QWidget* box_owner, Text box_title, Text box_text)
        : kind(std::move(box_kind)), owner(box_owner), title(std::move(box_title)), text(std::move(box_text)) {}
    QString kind;  // "information", "error" or "question"
    QWidget* owner;
    QString title;
    QString text;
    bool operator==(const Box&) const = default;
  };

  QList<Box> boxes;
  QList<bool> answers;                     // answers to the next questions, in order
  bool default_answer = true;              // once the script is used up
  std::function<void(const Box&)> on_box;  // runs while a box "is shown"

  void information(QWidget* owner, const QString& title, const QString& text) override {
    record({QStringLiteral("information"), owner, title, text});
  }
  void error(QWidget* owner, const QString& title, const QString& text) override {
    record({QStringLiteral("error"), owner, title, text});
  }
  bool question(QWidget* owner, const QString& title, const QString& text) override {
    record({QStringLiteral("question"), owner, title, text});
    return answers.isEmpty() ? default_answer : answers.takeFirst();
  }

  QList<Box> take() { return std::exchange(boxes, {}); }

 private:
  void record(const Box& box) {
    boxes.append(box);
    if (on_box) on_box(box);
  }
};

inline char* toString(const RecordingMessageBoxes::Box& box) {
  return QTest::toString(QStringLiteral("%1(%2, %3)").arg(box.kind, box.title, box.text));
}

}  // namespace opsdesk::testing
