// Prints a digest of how this build maps text: full case folding, lower and upper case and the
// folding check, for every code point alone and for a few texts where context matters. The
// Windows build must print what the Linux build prints (scripts/windows/build.sh compares them).
#include <QCoreApplication>
#include <QCryptographicHash>
#include <cstdio>

#include "common/unicode_text.h"

int main(int argc, char* argv[]) {
  using namespace opsdesk;
  QCoreApplication application(argc, argv);
  QCryptographicHash digest(QCryptographicHash::Sha256);
  const auto add = [&digest](const QString& text) {
    const QString mapped[] = {full_case_fold(text), full_lower(text), full_upper(text)};
    for (const QString& result : mapped) {
      digest.addData(QByteArrayView(reinterpret_cast<const char*>(result.utf16()), result.size() * 2));
      digest.addData(QByteArrayView("\0", 1));
    }
    digest.addData(QByteArrayView(changes_when_case_folded(text.toStdString()) ? "1" : "0"));
  };
  int texts = 0;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    add(QString::fromUcs4(&c, 1));
    ++texts;
  }
  // Final sigma, dotted capital I, ligatures and combining marks, where the neighbours count.
  for (const char* text : {"ΟΔΟΣ ΟΔΟΣΣ Σ", "İstanbul ı", "ﬃ ŉ ǰ ΐ", "A\u0307\u0300 ς", "Straße STRASSE", "客户项目 12"}) {
    add(QString::fromUtf8(text));
    ++texts;
  }
  std::printf("%s %d\n", digest.result().toHex().constData(), texts);
  return 0;
}
