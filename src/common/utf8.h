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
// byte order mark of a text pasted from a file) stays. Ill-formed sequences become U+FFFD.
QString utf8_text(std::string_view bytes);

// The offset of the first byte that does not belong to well-formed UTF-8, or none.
std::optional<std::size_t> invalid_utf8_offset(std::string_view bytes);

}  // namespace opsdesk
