// The voxet's band limit from the memory the system reports available and the voxet's size.
#include "kel_parsers/segy/voxet_band_limit.hpp"

#include <algorithm>
#include <cmath>

#include "kel_parsers/lib/available_memory.hpp"

namespace kel_parsers::segy {
namespace {

// The bytes each brick's slice of a band takes at least, read in one run of the temporary file:
// a cube of n bytes in bands of b bytes has n / b bricks of n / b slices of b^2 / n bytes each.
constexpr double kSliceBytes = 32.0 * (1 << 20);

std::uint64_t spill_band_bytes(std::uint64_t layers) {
  const auto even_slices =
      static_cast<std::uint64_t>(std::ceil(std::sqrt(kSliceBytes * static_cast<double>(layers))));
  return std::max<std::uint64_t>(kSpillBandBytes, even_slices);
}

}  // namespace

std::size_t voxet_band_bytes_for(std::optional<std::uint64_t> available, const VoxetBytes& voxet) {
  if (!available) return kUnknownMemoryBandBytes;
  constexpr std::uint64_t kLeftOver = std::uint64_t{1} << 30;
  const std::uint64_t most = std::max<std::uint64_t>(
      std::min(*available / 2, *available - std::min(*available, kLeftOver)), kSmallestBandBytes);
  const std::uint64_t whole_at_most = *available / 2;
  const bool beside_the_file = voxet.layers <= most && voxet.file <= whole_at_most &&
                               voxet.layers <= whole_at_most - voxet.file;
  if (beside_the_file && voxet.layers <= kLargestWholeCubeBytes)
    return static_cast<std::size_t>(voxet.layers);
  return static_cast<std::size_t>(std::min(most, spill_band_bytes(voxet.layers)));
}

std::size_t default_voxet_band_bytes(const VoxetBytes& voxet, const std::filesystem::path& root) {
  return voxet_band_bytes_for(available_memory(root), voxet);
}

}  // namespace kel_parsers::segy
