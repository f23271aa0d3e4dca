#pragma once

#include <QString>
#include <boost/json/string.hpp>
#include <boost/json/value.hpp>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/utf8.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace opsdesk {

// The first quotation mark, backslash or control character (U+0000 to U+001F) in [begin, end):
// the bytes that a JSON string escapes; `end` when there is none. Looks at sixteen bytes at a
// time where the processor can, then at eight, where the first such byte is the lowest one
// flagged (flags above it may be false).
inline const char* find_escaped(const char* begin, const char* end) {
#if defined(__SSE2__)
  for (; end - begin >= 16; begin += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(begin));
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(0x1F)), bytes);
    const __m128i flagged = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'))), control);
    if (const unsigned mask = unsigned(_mm_movemask_epi8(flagged))) return begin + std::countr_zero(mask);
  }
#endif
  constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
  if constexpr (std::endian::native == std::endian::little) {
    for (std::uint64_t word; end - begin >= 8; begin += 8) {
      std::memcpy(&word, begin, 8);
      const std::uint64_t quote = word ^ (ones * '"'), backslash = word ^ (ones * '\\');
      const std::uint64_t flagged =
          (((quote - ones) & ~quote) | ((backslash - ones) & ~backslash) | ((word - ones * 0x20) & ~word)) & highs;
      if (flagged) return begin + std::countr_zero(flagged) / 8;
    }
  }
  for (; begin != end; ++begin)
    if (*begin == '"' || *begin == '\\' || static_cast<unsigned char>(*begin) < 0x20) return begin;
  return end;
}

// Our one JSON writer. It writes the written form (every element and member on a line of its
// own, indented by two spaces per level, ": " after member names, "[]" and "{}" for empty
// containers, lines joined with `newline`) or, compact, the same without any white space.
// Members stand in the order they are written; non-ASCII characters are written as themselves,
// and only the quotation mark, the backslash and control characters are escaped. Values can be
// written piece by piece, so that data need not be turned into a JSON value first.
class JsonWriter {
 public:
  explicit JsonWriter(std::string_view newline = "\n", bool compact = false)
      : newline_(newline), compact_(compact) {}

  JsonWriter& begin_array() { return open('['); }
  JsonWriter& end_array() { return close(']'); }
  JsonWriter& begin_object() { return open('{'); }
  JsonWriter& end_object() { return close('}'); }
  JsonWriter& key(std::string_view utf8);
  JsonWriter& key(QStringView name) { return key(utf8(name)); }
  JsonWriter& string(std::string_view utf8);
  JsonWriter& string(QStringView text) { return string(utf8(text)); }
  JsonWriter& value(const boost::json::value& value);
  // Text that is already in this writer's form at the current level, copied as it is: a member
  // value, or one or more array elements or object members with what stands between them, as
  // an earlier run wrote them.
  JsonWriter& written(std::string_view text);

  // What has been written; nothing follows the last closing bracket or brace.
  std::string& text() { return out_; }
  // What joins the lines of the written form.
  std::string_view newline() const { return newline_; }

 private:
  struct Level {
    bool empty = true;
  };
  JsonWriter& open(char bracket);
  JsonWriter& close(char bracket);
  void before_value();
  void append_scalar(const boost::json::value& value);
  // The text in UTF-8, valid until the next call.
  std::string_view utf8(QStringView text);

  std::string out_;
  std::string scratch_;  // the UTF-8 form of the text being written
  std::string_view newline_;
  bool compact_;
  bool after_key_ = false;
  std::vector<Level> levels_;
};

// The written form of a JSON value: every element and member on a line of its own, indented
// by two spaces per level, ": " after member names, "[]" and "{}" for empty containers,
// members in their stored order, non-ASCII characters as themselves. Lines are joined with
// `newline`; nothing follows the closing bracket or brace.
std::string json_written_form(const boost::json::value& value, std::string_view newline = "\n");

// The same value on one line without any white space, as sent in request bodies.
std::string json_compact_form(const boost::json::value& value);

// How parse_json keeps numbers. As values: as Boost.JSON reads them (digits beyond a double's
// precision are lost, and numbers beyond its range turn into infinity, written as null). As
// written: as the text they had, for values that are only ever shown as text. Such a number is
// held as a string value that begins with the byte 0xFF, which no well-formed UTF-8 holds, so no
// JSON string reads the same; json_value_text and the writer give it back as the number it was,
// and json_number_text finds it.
enum class JsonNumbers { Values, AsWritten };

// Parses `text` as one JSON value (white space around it allowed, nothing else; the last of
// repeated member names wins). On a fault returns none and describes it, with its line and
// column, in `fault`. The text must be well-formed UTF-8.
std::optional<boost::json::value> parse_json(std::string_view text, QString& fault,
                                             JsonNumbers numbers = JsonNumbers::Values);

// The text of a number kept as written (see JsonNumbers), or none for any other value.
std::optional<std::string_view> json_number_text(const boost::json::value& value);

// A member value as text: a string as it is, a number as JSON writes it, true and false as
// "true" and "false", null as the empty text, arrays and objects in compact JSON.
QString json_value_text(const boost::json::value& value);

// A member of an object as text (json_value_text), or the empty text when it is absent.
QString json_member_text(const boost::json::object& object, std::string_view key);

inline QString to_qstring(boost::json::string_view text) { return utf8_text(text); }
inline boost::json::string to_json_string(const QString& text, boost::json::storage_ptr storage = {}) {
  const QByteArray utf8 = text.toUtf8();
  return boost::json::string(boost::json::string_view(utf8.constData(), std::size_t(utf8.size())),
                             std::move(storage));
}

}  // namespace opsdesk
