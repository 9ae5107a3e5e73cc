// Bounds-checked field access within one header block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "../byte_order.hpp"

namespace segy::detail {

// Reads the fields of a header of Size bytes. Fixed offsets are checked at compile time,
// offsets taken from settings at run time.
template <std::size_t Size>
class FieldReader {
 public:
  FieldReader(std::span<const std::byte, Size> bytes, bool little_endian)
      : bytes_(bytes), little_endian_(little_endian) {}

  template <std::size_t Offset, class T>
  T get() const {
    static_assert(Offset + sizeof(T) <= Size, "field runs past the end of the header");
    return load<T>(bytes_.data() + Offset, little_endian_);
  }

  template <std::size_t Offset, std::size_t Length>
  std::span<const std::byte, Length> slice() const {
    static_assert(Offset + Length <= Size, "field runs past the end of the header");
    return bytes_.template subspan<Offset, Length>();
  }

  template <std::size_t Length>
  std::optional<std::span<const std::byte, Length>> slice_at(std::size_t offset) const {
    if (offset > Size || Size - offset < Length) return std::nullopt;
    return std::span<const std::byte, Length>(bytes_.data() + offset, Length);
  }

  bool little_endian() const { return little_endian_; }

 private:
  std::span<const std::byte, Size> bytes_;
  bool little_endian_;
};

}  // namespace segy::detail
