// Case folding and lowering, and the quick tests of whether they change a text.
#include <QtTest>
#include <string>
#include <unicode/uchar.h>

#include "common/unicode_text.h"

using namespace opsdesk;

namespace {

std::string utf8_of(char32_t c) {
  const QByteArray bytes = QString::fromUcs4(&c, 1).toUtf8();
  return bytes.toStdString();
}

}  // namespace

class UnicodeTextTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Every code point, alone and after Chinese text, against ICU's own properties; and lowering
  // UTF-8 gives what lowering the same text does.
  void utf8_checks_agree_with_icu_on_every_code_point() {
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
      if (c >= 0xD800 && c <= 0xDFFF) continue;
      const bool folds = u_hasBinaryProperty(UChar32(c), UCHAR_CHANGES_WHEN_CASEFOLDED);
      const bool lowers = u_hasBinaryProperty(UChar32(c), UCHAR_CHANGES_WHEN_LOWERCASED);
      const std::string alone = utf8_of(c);
      const std::string inside = "客户" + alone + "9";
      const bool agrees = changes_when_case_folded(alone) == folds && changes_when_case_folded(inside) == folds &&
                          changes_when_lowercased(alone) == lowers && changes_when_lowercased(inside) == lowers &&
                          full_lower(inside) == full_lower(QString::fromStdString(inside)).toStdString();
      if (!agrees) QFAIL(qPrintable(QStringLiteral("U+%1").arg(quint32(c), 4, 16, QLatin1Char('0'))));
    }
  }

  void full_folding_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("folded");
    QTest::newRow("sharp s") << QStringLiteral("Straße") << QStringLiteral("strasse");
    QTest::newRow("capitals") << QStringLiteral("STRASSE") << QStringLiteral("strasse");
    QTest::newRow("Kelvin sign") << QStringLiteral("\u212A") << QStringLiteral("k");
    QTest::newRow("final sigma") << QStringLiteral("ΟΔΟΣ οδος") << QStringLiteral("οδοσ οδοσ");
    QTest::newRow("Chinese and digits") << QStringLiteral("客户项目 12") << QStringLiteral("客户项目 12");
    QTest::newRow("fullwidth capitals") << QStringLiteral("ＡＢ") << QStringLiteral("ａｂ");
    QTest::newRow("beyond the BMP") << QStringLiteral("\U00010400") << QStringLiteral("\U00010428");
  }
  void full_folding() {
    QFETCH(QString, text);
    QFETCH(QString, folded);
    QCOMPARE(full_case_fold(text), folded);
    QCOMPARE(changes_when_case_folded(text.toStdString()), folded != text);
  }

  // Lowering that depends on the neighbours, in both forms of the text.
  void full_lowering_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("lowered");
    QTest::newRow("final sigma") << QStringLiteral("ΟΔΟΣ ΟΔΟΣ.") << QStringLiteral("οδος οδος.");
    QTest::newRow("sigma inside") << QStringLiteral("ΣΑΣ") << QStringLiteral("σας");
    QTest::newRow("dotted capital I") << QStringLiteral("İ") << QStringLiteral("i̇");
    QTest::newRow("sharp s stays") << QStringLiteral("ẞ ß") << QStringLiteral("ß ß");
    QTest::newRow("unchanged") << QStringLiteral("客户项目 12") << QStringLiteral("客户项目 12");
  }
  void full_lowering() {
    QFETCH(QString, text);
    QFETCH(QString, lowered);
    QCOMPARE(full_lower(text), lowered);
    QCOMPARE(QString::fromStdString(full_lower(text.toStdString())), lowered);
    QCOMPARE(changes_when_lowercased(text.toStdString()), lowered != text);
  }
};

QTEST_GUILESS_MAIN(UnicodeTextTest)
#include "test_unicode_text.moc"
