#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstring>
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

// Whether two texts are the same bytes. Inline and without a call to memcmp, which costs more
// than the comparison itself for the short texts (ids, kinds, versions, the pieces of the files'
// written form) that are compared by the ten thousand.
[[gnu::always_inline]] inline bool same_utf8(std::string_view a, std::string_view b) {
  const std::size_t size = a.size();
  if (size != b.size()) return false;
  if (size < 8) {
    for (std::size_t i = 0; i < size; ++i)
      if (a[i] != b[i]) return false;
    return true;
  }
  std::uint64_t differ = 0, x, y;
  for (std::size_t i = 0; i + 8 < size; i += 8) {
    std::memcpy(&x, a.data() + i, 8);
    std::memcpy(&y, b.data() + i, 8);
    differ |= x ^ y;
  }
  std::memcpy(&x, a.data() + size - 8, 8);  // the last eight bytes, which may overlap the others
  std::memcpy(&y, b.data() + size - 8, 8);
  return (differ | (x ^ y)) == 0;
}

// The offset of the first byte that does not belong to well-formed UTF-8, or none.
std::optional<std::size_t> invalid_utf8_offset(std::string_view bytes);

}  // namespace opsdesk
