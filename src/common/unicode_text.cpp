#include "common/unicode_text.h"

#include <unicode/uchar.h>
#include <unicode/ucasemap.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <memory>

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

// The same for well-formed UTF-8, read where it stands.
bool changes_when(std::string_view utf8, UProperty property) {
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
    if (u_hasBinaryProperty(c, property)) return true;
  }
  return false;
}

}  // namespace

QString full_case_fold(const QString& text) {
  return changes_when(text, UCHAR_CHANGES_WHEN_CASEFOLDED) ? map_text(text, fold) : text;
}

bool changes_when_case_folded(std::string_view utf8) {
  return changes_when(utf8, UCHAR_CHANGES_WHEN_CASEFOLDED);
}

bool changes_when_lowercased(std::string_view utf8) {
  return changes_when(utf8, UCHAR_CHANGES_WHEN_LOWERCASED);
}

QString full_lower(const QString& text) {
  return changes_when(text, UCHAR_CHANGES_WHEN_LOWERCASED) ? map_text(text, lower) : text;
}

QString full_upper(const QString& text) { return map_text(text, upper); }

std::string full_lower(std::string_view utf8) {
  if (!changes_when_lowercased(utf8)) return std::string(utf8);
  // One case map of the root locale per thread, made on first use.
  thread_local const std::unique_ptr<UCaseMap, void (*)(UCaseMap*)> map = [] {
    UErrorCode status = U_ZERO_ERROR;
    return std::unique_ptr<UCaseMap, void (*)(UCaseMap*)>(ucasemap_open("", U_FOLD_CASE_DEFAULT, &status),
                                                          ucasemap_close);
  }();
  std::string result(utf8.size() + 8, '\0');
  for (int attempt = 0; attempt < 2 && map; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = ucasemap_utf8ToLower(map.get(), result.data(), int32_t(result.size()), utf8.data(),
                                                int32_t(utf8.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      result.resize(std::size_t(length));
      continue;
    }
    if (U_FAILURE(status)) break;
    result.resize(std::size_t(length));
    return result;
  }
  // Only when ICU cannot make its case map: the text as text does.
  return full_lower(QString::fromUtf8(utf8.data(), qsizetype(utf8.size()))).toStdString();
}

}  // namespace opsdesk
