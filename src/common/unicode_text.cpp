#include "common/unicode_text.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>

namespace opsdesk {
namespace {

using IcuMapping = int32_t (*)(UChar* dest, int32_t destCapacity, const UChar* src, int32_t srcLength,
                               UErrorCode* status);

const UChar* units(const QString& text) { return reinterpret_cast<const UChar*>(text.constData()); }

// Runs one ICU full mapping; the result can be longer than the input, so retry once with the
// length that ICU asks for.
QString map_text(const QString& text, IcuMapping mapping) {
  if (text.isEmpty()) return text;
  QString result(text.size() + 8, Qt::Uninitialized);
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = mapping(reinterpret_cast<UChar*>(result.data()), int32_t(result.size()),
                                   units(text), int32_t(text.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      result.resize(length);
      continue;
    }
    if (U_FAILURE(status)) return text;  // only on invalid arguments, which cannot happen here
    result.resize(length);
    return result;
  }
  return text;
}

int32_t fold(UChar* dest, int32_t capacity, const UChar* src, int32_t length, UErrorCode* status) {
  return u_strFoldCase(dest, capacity, src, length, U_FOLD_CASE_DEFAULT, status);
}
int32_t lower(UChar* dest, int32_t capacity, const UChar* src, int32_t length, UErrorCode* status) {
  return u_strToLower(dest, capacity, src, length, "", status);
}
int32_t upper(UChar* dest, int32_t capacity, const UChar* src, int32_t length, UErrorCode* status) {
  return u_strToUpper(dest, capacity, src, length, "", status);
}

// Most texts are left unchanged by a mapping (ASCII without capitals, Chinese): tell that by
// the code points' properties and hand back the same text without allocating.
bool changes_when(const QString& text, UProperty property) {
  const char16_t* units = reinterpret_cast<const char16_t*>(text.constData());
  const int32_t length = int32_t(text.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    U16_NEXT(units, i, length, c);
    if (c < 0x80 ? (c >= 'A' && c <= 'Z') : u_hasBinaryProperty(c, property)) return true;
  }
  return false;
}

// Surrogates (D800..DFFF) encode code points above FFFF: move them above E000..FFFF.
char16_t code_point_rank(char16_t unit) {
  if (unit >= 0xE000) return char16_t(unit - 0x800);
  if (unit >= 0xD800) return char16_t(unit + 0x2000);
  return unit;
}

}  // namespace

QString full_case_fold(const QString& text) {
  return changes_when(text, UCHAR_CHANGES_WHEN_CASEFOLDED) ? map_text(text, fold) : text;
}

bool changes_when_case_folded(std::string_view utf8) {
  const auto* const bytes = reinterpret_cast<const uint8_t*>(utf8.data());
  const auto length = int32_t(utf8.size());
  for (int32_t i = 0; i < length;) {
    const uint8_t lead = bytes[i];
    if (lead < 0x80) {
      if (lead >= 'A' && lead <= 'Z') return true;
      ++i;
      continue;
    }
    // U+4000..U+9FFF, Chinese characters and hexagrams, have no case.
    if (lead >= 0xE4 && lead <= 0xE9) {
      i += 3;
      continue;
    }
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (u_hasBinaryProperty(c, UCHAR_CHANGES_WHEN_CASEFOLDED)) return true;
  }
  return false;
}

QString full_lower(const QString& text) {
  return changes_when(text, UCHAR_CHANGES_WHEN_LOWERCASED) ? map_text(text, lower) : text;
}

QString full_upper(const QString& text) { return map_text(text, upper); }

int compare_code_points(const QString& a, const QString& b) {
  const auto [left, right] = std::mismatch(a.cbegin(), a.cend(), b.cbegin(), b.cend());
  if (left == a.cend()) return right == b.cend() ? 0 : -1;
  if (right == b.cend()) return 1;
  return code_point_rank(left->unicode()) < code_point_rank(right->unicode()) ? -1 : 1;
}

quint64 code_point_prefix(QStringView text, qsizetype from) {
  quint64 prefix = 0;
  for (qsizetype i = from; i < from + 4; ++i)
    prefix = (prefix << 16) | (i < text.size() ? code_point_rank(text[i].unicode()) : 0);
  return prefix;
}

}  // namespace opsdesk
