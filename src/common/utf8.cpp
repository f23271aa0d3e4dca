#include "common/utf8.h"

#include <cstdint>
#include <cstring>

namespace opsdesk {

Utf8Sequence utf8_sequence_at(std::string_view bytes, std::size_t offset) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t size = bytes.size();
  const unsigned char lead = data[offset];
  if (lead < 0x80) return {1, true};
  std::size_t length;
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {1, false};
  }
  std::size_t valid = 1;
  if (offset + 1 < size && data[offset + 1] >= low && data[offset + 1] <= high) {
    valid = 2;
    while (valid < length && offset + valid < size && (data[offset + valid] & 0xC0) == 0x80) ++valid;
  }
  return {valid, valid == length};
}

std::optional<std::size_t> invalid_utf8_offset(std::string_view bytes) {
  const std::size_t size = bytes.size();
  std::size_t i = 0;
  while (i < size) {
    // Most text is ASCII: skip it eight bytes at a time.
    std::uint64_t block;
    if (i + 8 <= size && (std::memcpy(&block, bytes.data() + i, 8), !(block & 0x8080808080808080ull))) {
      i += 8;
      continue;
    }
    const Utf8Sequence sequence = utf8_sequence_at(bytes, i);
    if (!sequence.valid) return i;
    i += sequence.length;
  }
  return std::nullopt;
}

QString utf8_text(std::string_view bytes) {
  QString text = QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
  if (bytes.starts_with("\xEF\xBB\xBF")) text.prepend(QChar(0xFEFF));  // fromUtf8 drops it
  return text;
}

}  // namespace opsdesk
