#include "common/unicode_text.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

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
    const int32_t length = mapping(reinterpret_cast<UChar*>(result.data()), int32_t(result.size()), units(text),
                                   int32_t(text.size()), &status);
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

}  // namespace

QString full_case_fold(const QString& text) { return map_text(text, fold); }
QString full_lower(const QString& text) { return map_text(text, lower); }
QString full_upper(const QString& text) { return map_text(text, upper); }

int compare_code_points(const QString& a, const QString& b) {
  return u_strCompare(units(a), int32_t(a.size()), units(b), int32_t(b.size()), true);
}

}  // namespace opsdesk
