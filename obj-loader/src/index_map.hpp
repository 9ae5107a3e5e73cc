// An open-addressing map from vertex references to output indices, one per model cut.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "obj/face.hpp"

namespace obj {

inline std::uint64_t mix_index(std::uint64_t value) noexcept {
  // splitmix64's finaliser: neighbouring indices land far apart.
  value ^= value >> 30;
  value *= 0xbf58476d1ce4e5b9ULL;
  value ^= value >> 27;
  value *= 0x94d049bb133111ebULL;
  value ^= value >> 31;
  return value;
}

inline std::uint64_t hash_key(std::uint64_t key) noexcept {
  return mix_index(key);
}

inline std::uint64_t hash_key(const ObjFaceVertex& key) noexcept {
  return mix_index(key.position ^ mix_index(key.texcoord ^ mix_index(key.normal)));
}

template <class Key>
class IndexMap {
 public:
  [[nodiscard]] std::size_t size() const noexcept { return size_; }

  [[nodiscard]] std::optional<std::uint32_t> find(const Key& key) const noexcept {
    if (slots_.empty()) return std::nullopt;
    for (std::size_t i = hash_key(key) & mask_;; i = (i + 1) & mask_) {
      const Slot& slot = slots_[i];
      if (!slot.used) return std::nullopt;
      if (slot.key == key) return slot.value;
    }
  }

  // The caller has checked that `key` is not in the map.
  void insert(const Key& key, std::uint32_t value) {
    if ((size_ + 1) * 2 > slots_.size()) grow();
    place(key, value);
    ++size_;
  }

 private:
  struct Slot {
    Key key{};
    std::uint32_t value = 0;
    bool used = false;
  };

  void place(const Key& key, std::uint32_t value) noexcept {
    std::size_t i = hash_key(key) & mask_;
    while (slots_[i].used) i = (i + 1) & mask_;
    slots_[i] = Slot{key, value, true};
  }

  void grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? 64 : old.size() * 2, Slot{});
    mask_ = slots_.size() - 1;
    for (const Slot& slot : old) {
      if (slot.used) place(slot.key, slot.value);
    }
  }

  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  std::size_t size_ = 0;
};

}  // namespace obj

namespace obj {

// Per position, the first output vertex made from it in the current cut: almost every
// reference of a mesh is found here with one array access instead of a hash probe. Other
// texture-coordinate or normal combinations of a position go to an IndexMap beside it. Kept
// across cuts by the load and invalidated by a stamp, so a cut costs nothing per position.
class PositionSlots {
 public:
  struct Slot {
    std::uint32_t stamp = 0;
    std::uint32_t index = 0;
    std::uint64_t texcoord = 0;
    std::uint64_t normal = 0;
  };

  void start_cut(std::size_t positions) {
    if (++stamp_ == 0) {
      // After 2^32 cuts old stamps could match again.
      for (Slot& slot : slots_) slot.stamp = 0;
      stamp_ = 1;
    }
    if (slots_.size() < positions) slots_.resize(positions);
  }

  [[nodiscard]] std::uint32_t stamp() const noexcept { return stamp_; }
  // `position` is below the count given to start_cut.
  [[nodiscard]] Slot& at(std::uint64_t position) noexcept { return slots_[position]; }

 private:
  std::vector<Slot> slots_;
  std::uint32_t stamp_ = 0;
};

}  // namespace obj
