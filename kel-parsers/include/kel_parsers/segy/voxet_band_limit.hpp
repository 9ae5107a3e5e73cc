// How much memory a voxet's layers may hold when the import sets no limit: a cube is held whole,
// in one pass over the file, only where that costs less than going through a temporary file in
// bands, which holds a band and a brick at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace kel_parsers::segy {

// Where the system tells nothing about its memory: most surveys still fit, and it is small beside
// a desktop's memory.
inline constexpr std::size_t kUnknownMemoryBandBytes = std::size_t{512} << 20;
// However little memory is available: bands of a useful size rather than a refusal.
inline constexpr std::size_t kSmallestBandBytes = std::size_t{64} << 20;
// Bands through the temporary file take this much at least: as fast as larger ones, and small
// enough that the file's pages and the temporary file's stay in the page cache beside them.
inline constexpr std::size_t kSpillBandBytes = std::size_t{512} << 20;
// A cube held whole takes at most this much: beyond it, its gigabytes of fresh pages, faulted in
// and walked across by every trace's values, cost more than the temporary file's second pass in
// bands of kSpillBandBytes, whose band stays in the processor's reach (bench/segy measures both).
inline constexpr std::size_t kLargestWholeCubeBytes = std::size_t{2} << 30;

// What the two ways of reading a voxet weigh: the bytes of its layers held whole, and the file's
// size, whose samples the pass that fills the layers reads again after opening read them.
struct VoxetBytes {
  std::uint64_t layers = 0;
  std::uint64_t file = 0;
};

// The limit for `available` bytes of memory this process can take. No band takes more than half
// of it, nor all but 1 GiB, so that the rest of the import and the other programs of the desktop
// keep their room. The cube is held whole only when it takes at most kLargestWholeCubeBytes and
// it and the file together take at most half of the memory: the second pass over the file needs
// the file's pages to stay in the page cache, and they are the first the system drops to find
// memory for the cube, having been read only once; a cube that leaves them too little room has
// the file read from the disk again and costs more than the temporary file, and other programs
// may take more memory meanwhile. A larger cube goes through the temporary file in bands of
// kSpillBandBytes, or larger for a cube so large that each brick's slice of a band would take
// less than 32 MiB in one run of the temporary file.
std::size_t voxet_band_bytes_for(std::optional<std::uint64_t> available, const VoxetBytes& voxet);

// The limit for the memory available now, as the system's files under `root` tell it.
std::size_t default_voxet_band_bytes(const VoxetBytes& voxet,
                                     const std::filesystem::path& root = "/");

}  // namespace kel_parsers::segy
