#pragma once

#include <QString>
#include <string_view>

namespace opsdesk {

// Full Unicode case folding, so that "Straße" and "STRASSE" fold alike.
QString full_case_fold(const QString& text);

// Whether full case folding changes the text (well-formed UTF-8); a text it leaves unchanged
// is its own folded form.
bool changes_when_case_folded(std::string_view utf8);

// Full Unicode lower- and upper-case mappings of the root locale ("ß" upper-cases to "SS").
QString full_lower(const QString& text);
QString full_upper(const QString& text);

// Three-way comparison by Unicode code points (UTF-16 code unit order puts characters
// outside the Basic Multilingual Plane before U+E000..U+FFFF, code point order does not).
int compare_code_points(const QString& a, const QString& b);

// Four code units of `text` from `from` on as one number (a missing unit counts as zero), such
// that wherever two texts' numbers differ, the smaller one belongs to the text that
// compare_code_points puts first. A sort compares these before it looks at the texts.
quint64 code_point_prefix(QStringView text, qsizetype from);

}  // namespace opsdesk
