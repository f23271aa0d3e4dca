// Case folding and lowering, the quick tests of whether they change a text, and decoding UTF-8.
#include <QtTest>
#include <random>
#include <string>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include "common/unicode_text.h"
#include "common/utf8.h"

using namespace opsdesk;

namespace {

std::string utf8_of(char32_t c) {
  const QByteArray bytes = QString::fromUcs4(&c, 1).toUtf8();
  return bytes.toStdString();
}

// Whether ICU finds the text well-formed.
bool icu_well_formed(const std::string& bytes) {
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8(nullptr, 0, &length, bytes.data(), int32_t(bytes.size()), &status);
  return status != U_INVALID_CHAR_FOUND;
}

// ICU's decoding, each ill-formed sequence replaced by U+FFFD.
QString icu_decoded(const std::string& bytes) {
  QString text(qsizetype(bytes.size()) + 1, Qt::Uninitialized);
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(reinterpret_cast<UChar*>(text.data()), int32_t(text.size()), &length, bytes.data(),
                       int32_t(bytes.size()), 0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) return QStringLiteral("(ICU failed)");
  text.truncate(length);
  return text;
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

  // Every code point, alone and between ASCII and Chinese text; and short runs of the bytes
  // where well-formed and ill-formed sequences part (truncated, overlong, surrogates, beyond
  // U+10FFFF) amid ASCII, each ill-formed part one U+FFFD as ICU makes it, and the check for
  // ill-formed text agreeing.
  void decoding_utf8_agrees_with_icu() {
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
      if (c >= 0xD800 && c <= 0xDFFF) continue;
      const std::string inside = "abcdefgh" + utf8_of(c) + "客户";
      if (utf8_text(utf8_of(c)) != QString::fromUcs4(&c, 1) || utf8_text(inside) != icu_decoded(inside))
        QFAIL(qPrintable(QStringLiteral("U+%1").arg(quint32(c), 4, 16, QLatin1Char('0'))));
    }
    const unsigned char bytes[] = {'A',  0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF,
                                   0xE0, 0xE1, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF, 0xBB};
    std::mt19937 random(16);
    for (int run = 0; run < 300000; ++run) {
      std::string text(std::size_t(1 + random() % 12), 'A');
      for (char& byte : text) byte = char(bytes[random() % std::size(bytes)]);
      // ASCII around the run, so that it starts anywhere in the steps the check takes over ASCII.
      text = std::string(random() % 24, 'a') + text + std::string(random() % 20, 'b');
      if (utf8_text(text) != icu_decoded(text)) QFAIL(QByteArray::fromStdString(text).toHex(' ').constData());
      // The check finds the first ill-formed byte: all before it is well-formed, and not with it.
      const std::optional<std::size_t> fault = invalid_utf8_offset(text);
      const bool agrees = fault ? icu_well_formed(text.substr(0, *fault)) && !icu_well_formed(text.substr(0, *fault + 4))
                                : icu_well_formed(text);
      if (!agrees) QFAIL(QByteArray::fromStdString(text).toHex(' ').constData());
    }
    QCOMPARE(utf8_text("\xEF\xBB\xBF项目"), QStringLiteral("\uFEFF项目"));
    QVERIFY(utf8_text(std::string_view()).isNull());
    QVERIFY(!utf8_text("").isNull());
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
