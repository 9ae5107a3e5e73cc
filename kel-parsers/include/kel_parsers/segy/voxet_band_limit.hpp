// How much memory a voxet's layers may hold when the import sets no limit: a cube that fits in
// the memory available is read in one pass over the file, a larger one in bands through a
// temporary file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace kel_parsers::segy {

// Where the system tells nothing about its memory: most surveys still fit, and it is small beside
// a desktop's memory.
inline constexpr std::size_t kUnknownMemoryBandBytes = std::size_t{512} << 20;
// However little memory is available: bands of a useful size rather than a refusal.
inline constexpr std::size_t kSmallestBandBytes = std::size_t{64} << 20;

// The limit for `available` bytes of memory this process can take: half of it and at least 1 GiB
// less, so that the rest of the import and the other programs of the desktop keep their room.
std::size_t voxet_band_bytes_for(std::optional<std::uint64_t> available);

// The limit for the memory available now.
std::size_t default_voxet_band_bytes();

}  // namespace kel_parsers::segy
