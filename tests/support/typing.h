#pragma once

#include <QComboBox>
#include <QTest>

namespace opsdesk::testing {

// Types text into a widget key by key; unlike QTest::keyClicks it also types characters
// outside ASCII (Chinese, full-width digits).
inline void type_text(QWidget* widget, const QString& text) {
  for (const QChar c : text) {
    if (c.unicode() < 0x80)
      QTest::keyClick(widget, c.toLatin1());
    else
      QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
  }
}

// The entries of a combo box, in order.
inline QStringList combo_labels(const QComboBox* combo) {
  QStringList labels;
  for (int i = 0; i < combo->count(); ++i) labels << combo->itemText(i);
  return labels;
}

}  // namespace opsdesk::testing
