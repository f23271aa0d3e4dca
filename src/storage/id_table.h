#pragma once

#include <QByteArrayView>
#include <QHashFunctions>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace opsdesk {

// Project ids in UTF-8 with their positions, for many lookups in a row at tens of thousands of
// ids, where every probe that leaves the cache counts: an open-addressing table of eight-byte
// slots (part of the id's hash and where the table keeps its copy of the id), so that a lookup
// reads one slot and, when the hashes agree, one copy with its position next to it. Filling the
// table and looking up many ids in turn ask for the slots and copies a few ids ahead. Seeded
// like QHash, so that no file can make ids collide on purpose.
class IdTable {
 public:
  // The table of `ids`, each at its place in the list; an id that repeats an earlier one is
  // left out (see repeated()).
  explicit IdTable(std::span<const std::string_view> ids) {
    std::size_t size = 16;
    while (size < 2 * ids.size() + 2) size *= 2;
    slots_.assign(size, 0);
    mask_ = size - 1;
    std::size_t bytes = 0;
    for (const std::string_view id : ids) bytes += sizeof(Header) + id.size();
    copies_.reserve(bytes);
    const std::vector<std::size_t> hashes = hashes_of(ids);
    for (std::size_t k = 0; k < ids.size(); ++k) {
      if (k + kAhead < ids.size()) __builtin_prefetch(&slots_[hashes[k + kAhead] & mask_]);
      std::size_t i = hashes[k] & mask_;
      for (; slots_[i]; i = (i + 1) & mask_)
        if (matches(slots_[i], hashes[k], ids[k])) break;
      if (slots_[i]) {
        repeated_ = true;
        continue;
      }
      slots_[i] = (quint64(tag_of(hashes[k])) << kOffsetBits) | (copies_.size() + 1);
      const Header header{k, ids[k].size()};
      copies_.append(reinterpret_cast<const char*>(&header), sizeof header).append(ids[k]);
    }
  }

  // Whether an id repeated an earlier one.
  bool repeated() const { return repeated_; }

  // The position of the id, or none.
  std::optional<std::size_t> find(std::string_view id) const { return find(id, hash_of(id)); }

  // Looks up each of `ids` in turn: found(i, the position of ids[i] or none).
  template <typename Found>
  void find_each(std::span<const std::string_view> ids, Found&& found) const {
    const std::vector<std::size_t> hashes = hashes_of(ids);
    for (std::size_t k = 0; k < ids.size(); ++k) {
      if (k + 2 * kAhead < ids.size()) __builtin_prefetch(&slots_[hashes[k + 2 * kAhead] & mask_]);
      if (k + kAhead < ids.size())
        if (const quint64 slot = slots_[hashes[k + kAhead] & mask_]) __builtin_prefetch(copy_at(slot));
      found(k, find(ids[k], hashes[k]));
    }
  }

 private:
  // What stands before each copy.
  struct Header {
    std::size_t position, size;
  };
  static constexpr int kOffsetBits = 40;  // a slot: 24 bits of the hash, then the copy's offset + 1
  static constexpr std::size_t kAhead = 8;

  static std::size_t hash_of(std::string_view id) {
    return qHash(QByteArrayView(id.data(), qsizetype(id.size())), QHashSeed::globalSeed());
  }
  static std::vector<std::size_t> hashes_of(std::span<const std::string_view> ids) {
    std::vector<std::size_t> hashes(ids.size());
    for (std::size_t k = 0; k < ids.size(); ++k) hashes[k] = hash_of(ids[k]);
    return hashes;
  }
  static quint32 tag_of(std::size_t hash) { return quint32(quint64(hash) >> kOffsetBits); }

  const char* copy_at(quint64 slot) const {
    return copies_.data() + (slot & ((quint64(1) << kOffsetBits) - 1)) - 1;
  }
  Header header_at(quint64 slot) const {
    Header header;
    std::memcpy(&header, copy_at(slot), sizeof header);
    return header;
  }
  bool matches(quint64 slot, std::size_t hash, std::string_view id) const {
    if (quint32(slot >> kOffsetBits) != tag_of(hash)) return false;
    return std::string_view(copy_at(slot) + sizeof(Header), header_at(slot).size) == id;
  }
  std::optional<std::size_t> find(std::string_view id, std::size_t hash) const {
    for (std::size_t i = hash & mask_; slots_[i]; i = (i + 1) & mask_)
      if (matches(slots_[i], hash, id)) return header_at(slots_[i]).position;
    return std::nullopt;
  }

  std::vector<quint64> slots_;  // zero when free
  std::size_t mask_ = 0;
  std::string copies_;  // each id as a Header, then its bytes
  bool repeated_ = false;
};

}  // namespace opsdesk
