#pragma once

#include <QString>
#include <string>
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

// The same lower-case mapping for well-formed UTF-8, and whether it changes the text.
std::string full_lower(std::string_view utf8);
bool changes_when_lowercased(std::string_view utf8);

}  // namespace opsdesk
