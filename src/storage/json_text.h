#pragma once

#include <QString>
#include <boost/json/string.hpp>
#include <boost/json/value.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace opsdesk {

// The written form of a JSON value: every element and member on a line of its own, indented
// by two spaces per level, ": " after member names, "[]" and "{}" for empty containers,
// members in their stored order, non-ASCII characters as themselves. Lines are joined with
// `newline`; nothing follows the closing bracket or brace.
std::string json_written_form(const boost::json::value& value, std::string_view newline = "\n");

// The same value on one line without any white space, as sent in request bodies.
std::string json_compact_form(const boost::json::value& value);

// Parses `text` as one JSON value (white space around it allowed, nothing else; the last of
// repeated member names wins). On a fault returns none and describes it, with its line and
// column, in `fault`. The text must be well-formed UTF-8.
std::optional<boost::json::value> parse_json(std::string_view text, QString& fault);

// A member value as text: a string as it is, a number as JSON writes it, true and false as
// "true" and "false", null as the empty text, arrays and objects in compact JSON.
QString json_value_text(const boost::json::value& value);

// A member of an object as text (json_value_text), or the empty text when it is absent.
QString json_member_text(const boost::json::object& object, std::string_view key);

inline QString to_qstring(boost::json::string_view text) {
  return QString::fromUtf8(text.data(), qsizetype(text.size()));
}
inline boost::json::string to_json_string(const QString& text, boost::json::storage_ptr storage = {}) {
  const QByteArray utf8 = text.toUtf8();
  return boost::json::string(boost::json::string_view(utf8.constData(), std::size_t(utf8.size())),
                             std::move(storage));
}

}  // namespace opsdesk
