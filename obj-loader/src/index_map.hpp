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
