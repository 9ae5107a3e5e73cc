// Integer loads in either byte order from unaligned bytes.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace segy::detail {

template <class T>
requires std::is_integral_v<T>
inline T load(const std::byte* bytes, bool little_endian) noexcept {
  using U = std::make_unsigned_t<T>;
  U value;
  std::memcpy(&value, bytes, sizeof(U));
  if (little_endian != (std::endian::native == std::endian::little)) value = std::byteswap(value);
  return static_cast<T>(value);
}

}  // namespace segy::detail
