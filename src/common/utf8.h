#pragma once

#include <QString>
#include <cstddef>
#include <optional>
#include <string_view>

namespace opsdesk {

// The UTF-8 sequence that starts at `offset` of `bytes` (offset < size).
struct Utf8Sequence {
  std::size_t length;  // the whole sequence when valid, else its longest well-formed start (at least 1)
  bool valid;          // overlong forms, surrogates and code points above U+10FFFF are not
};
Utf8Sequence utf8_sequence_at(std::string_view bytes, std::size_t offset);

// UTF-8 bytes as text, every character kept: unlike QString::fromUtf8, a leading U+FEFF (the
// byte order mark of a text pasted from a file) stays. Each ill-formed sequence (the longest
// well-formed start of one, or a stray byte) becomes one U+FFFD.
QString utf8_text(std::string_view bytes);

// The same into `out`, which has room for as many UTF-16 units as `bytes` has bytes (no text
// needs more); returns the end of what was written.
char16_t* decode_utf8(std::string_view bytes, char16_t* out);

// The offset of the first byte that does not belong to well-formed UTF-8, or none.
std::optional<std::size_t> invalid_utf8_offset(std::string_view bytes);

}  // namespace opsdesk
