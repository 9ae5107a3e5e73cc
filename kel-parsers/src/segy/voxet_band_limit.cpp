// The voxet's band limit from the memory the system reports available.
#include "kel_parsers/segy/voxet_band_limit.hpp"

#include <algorithm>

#include "kel_parsers/lib/available_memory.hpp"

namespace kel_parsers::segy {

std::size_t voxet_band_bytes_for(std::optional<std::uint64_t> available) {
  if (!available) return kUnknownMemoryBandBytes;
  constexpr std::uint64_t kLeftOver = std::uint64_t{1} << 30;
  const std::uint64_t band = std::min(*available / 2, *available - std::min(*available, kLeftOver));
  return static_cast<std::size_t>(std::max<std::uint64_t>(band, kSmallestBandBytes));
}

std::size_t default_voxet_band_bytes() {
  return voxet_band_bytes_for(available_memory());
}

}  // namespace kel_parsers::segy
