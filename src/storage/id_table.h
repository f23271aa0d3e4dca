#pragma once

#include <QByteArrayView>
#include <QHashFunctions>
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace opsdesk {

// Project ids in UTF-8 with their positions in the order added, for many lookups in a row: an
// open-addressing table of eight-byte slots (part of the id's hash and its position), so that it
// stays small and a probe compares texts only when their hashes agree. Seeded like QHash, so
// that no file can make ids collide on purpose. The texts must stay valid while the table is used.
class IdTable {
 public:
  explicit IdTable(std::size_t expected = 0) {
    ids_.reserve(expected);
    grow(expected);
  }

  // Adds the id at the next position; false, and nothing added, when it is there already.
  bool insert(std::string_view id) {
    if (2 * (ids_.size() + 1) > slots_.size()) grow(2 * ids_.size() + 2);
    const std::size_t hash = hash_of(id);
    std::size_t i = hash & mask_;
    for (; slots_[i]; i = (i + 1) & mask_)
      if (matches(slots_[i], hash, id)) return false;
    ids_.push_back(id);
    slots_[i] = slot_of(hash, ids_.size());
    return true;
  }

  // The position of the id, or none.
  std::optional<std::size_t> find(std::string_view id) const {
    const std::size_t hash = hash_of(id);
    for (std::size_t i = hash & mask_; slots_[i]; i = (i + 1) & mask_)
      if (matches(slots_[i], hash, id)) return std::size_t(quint32(slots_[i])) - 1;
    return std::nullopt;
  }

 private:
  static std::size_t hash_of(std::string_view id) {
    return qHash(QByteArrayView(id.data(), qsizetype(id.size())), QHashSeed::globalSeed());
  }
  static quint32 tag_of(std::size_t hash) { return quint32(quint64(hash) >> 32); }
  static quint64 slot_of(std::size_t hash, std::size_t position) {
    return (quint64(tag_of(hash)) << 32) | position;
  }
  bool matches(quint64 slot, std::size_t hash, std::string_view id) const {
    return quint32(slot >> 32) == tag_of(hash) && ids_[std::size_t(quint32(slot)) - 1] == id;
  }

  // A table of at least twice the slots of `expected` ids, with the ids added so far.
  void grow(std::size_t expected) {
    std::size_t size = 16;
    while (size < 2 * expected + 2) size *= 2;
    slots_.assign(size, 0);
    mask_ = size - 1;
    for (std::size_t position = 1; position <= ids_.size(); ++position) {
      const std::size_t hash = hash_of(ids_[position - 1]);
      std::size_t i = hash & mask_;
      while (slots_[i]) i = (i + 1) & mask_;
      slots_[i] = slot_of(hash, position);
    }
  }

  std::vector<std::string_view> ids_;  // in the order added
  std::vector<quint64> slots_;         // tag, then the id's position + 1; zero when free
  std::size_t mask_ = 0;
};

}  // namespace opsdesk
