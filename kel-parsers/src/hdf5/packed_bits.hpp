// Numbers packed bit after bit, the most significant bit of each first, as HDF5's n-bit and
// scale-offset filters store a chunk's values, and the elements they are unpacked into.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kel_parsers::resqml::detail {

class PackedBits {
 public:
  // The caller has made sure that `bytes` holds every bit it takes (bytes_for).
  explicit PackedBits(std::string_view bytes) : bytes_(bytes) {}

  // The next `count` bits, at most 64, as an unsigned number.
  std::uint64_t take(unsigned count) {
    std::uint64_t value = 0;
    while (count > 0) {
      const unsigned left = 8 - used_;  // bits of the current byte not taken yet
      const unsigned run = std::min(left, count);
      const auto byte = static_cast<unsigned char>(bytes_[at_]);
      value = value << run | ((byte >> (left - run)) & ((1u << run) - 1));
      count -= run;
      used_ += run;
      if (used_ == 8) {
        used_ = 0;
        ++at_;
      }
    }
    return value;
  }

  // The bytes that hold `values` numbers of `bits` bits each; nothing where that overflows.
  static std::optional<std::uint64_t> bytes_for(std::uint64_t values, unsigned bits) {
    if (bits != 0 && values > (UINT64_MAX - 7) / bits) return std::nullopt;
    return (values * bits + 7) / 8;
  }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
  unsigned used_ = 0;
};

// Writes the low `size` bytes (at most 8) of `value` at `to`, in the element's byte order.
inline void store_number(char* to, std::uint64_t value, unsigned size, bool big_endian) {
  for (unsigned n = 0; n < size; ++n) {
    to[big_endian ? size - 1 - n : n] = static_cast<char>(value >> (8 * n));
  }
}

}  // namespace kel_parsers::resqml::detail
