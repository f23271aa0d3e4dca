/*
 * Checks and decodes UTF-8. utf8_sequence_at judges one sequence by its lead byte and by the
 * allowed range of its second byte. invalid_utf8_offset and decode_utf8 step through the bytes
 * with it, after skipping runs of ASCII a block at a time. utf8_text sizes a QString by the byte
 * count and trims it to what decode_utf8 wrote.
 */
#include "common/utf8.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace opsdesk {

Utf8Sequence utf8_sequence_at(std::string_view bytes, std::size_t offset) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t size = bytes.size();
  const unsigned char lead = data[offset];
  if (lead < 0x80) return {1, true};
  std::size_t length;
  // The lead byte narrows this range. After E0 only A0..BF may follow, which shuts out overlong
  // forms. After ED only 80..9F may follow, which shuts out surrogates. F0 and F4 do the same for
  // overlong forms and for code points above U+10FFFF.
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
    // C0, C1, F5..FF and bare continuation bytes cannot start a sequence.
    return {1, false};
  }
  std::size_t valid = 1;
  // Later bytes count only after an in-range second byte. E0 80 gives {1, false}, while E4 B8 41
  // gives {2, false}.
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
    // Most text is ASCII: skip it sixteen or eight bytes at a time.
#if defined(__SSE2__)
    if (i + 16 <= size &&
        _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + i))) == 0) {
      i += 16;
      continue;
    }
#endif
    std::uint64_t block;
    if (i + 8 <= size && (std::memcpy(&block, bytes.data() + i, 8), !(block & 0x8080808080808080ull))) {
      i += 8;
      continue;
    }
    // Chinese text is mostly three-byte sequences whose second byte may be any continuation byte.
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    // For these leads any continuation byte may come second, so two continuation bytes always make
    // a valid sequence.
    if (data[i] >= 0xE1 && data[i] <= 0xEF && data[i] != 0xED && i + 2 < size && (data[i + 1] & 0xC0) == 0x80 &&
        (data[i + 2] & 0xC0) == 0x80) {
      i += 3;
      continue;
    }
    const Utf8Sequence sequence = utf8_sequence_at(bytes, i);
    if (!sequence.valid) return i;
    i += sequence.length;
  }
  return std::nullopt;
}

char16_t* decode_utf8(std::string_view bytes, char16_t* out) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t size = bytes.size();
  std::size_t i = 0;
  while (i < size) {
    std::uint64_t block;
    if (i + 8 <= size && (std::memcpy(&block, data + i, 8), !(block & 0x8080808080808080ull))) {
      for (std::size_t k = 0; k < 8; ++k) out[k] = data[i + k];
      out += 8;
      i += 8;
      continue;
    }
    const unsigned char lead = data[i];
    if (lead < 0x80) {
      *out++ = lead;
      ++i;
      continue;
    }
    const Utf8Sequence sequence = utf8_sequence_at(bytes, i);
    if (!sequence.valid) {
      *out++ = u'\uFFFD';
      i += sequence.length;
      continue;
    }
    // The lead keeps 0x1F, 0x0F or 0x07 of its bits. For E4 B8 AD that is 0x04, then 0x138, then
    // 0x4E2D.
    char32_t code = lead & (0x7Fu >> sequence.length);
    for (std::size_t k = 1; k < sequence.length; ++k) code = (code << 6) | (data[i + k] & 0x3Fu);
    // U+1F600 less 0x10000 is 0xF600. That gives D800+0x3D = D83D and DC00+0x200 = DE00.
    if (code >= 0x10000) {
      *out++ = char16_t(0xD800 + ((code - 0x10000) >> 10));
      *out++ = char16_t(0xDC00 + (code & 0x3FF));
    } else {
      *out++ = char16_t(code);
    }
    i += sequence.length;
  }
  return out;
}

QString utf8_text(std::string_view bytes) {
  // A null view yields a null QString.
  if (!bytes.data()) return QString();
  QString text(qsizetype(bytes.size()), Qt::Uninitialized);
  char16_t* const begin = reinterpret_cast<char16_t*>(text.data());
  // No sequence yields more units than it has bytes.
  text.truncate(decode_utf8(bytes, begin) - begin);
  return text;
}

}  // namespace opsdesk
