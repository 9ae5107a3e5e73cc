// Piece addresses by row-major arithmetic; the shape was checked against the data's bytes before.
#include "contiguous_chunks.hpp"

#include <algorithm>

namespace kel_parsers::resqml::detail {
namespace {

// The most bytes a piece holds, except that one element larger than this still makes a piece by
// itself.
constexpr std::uint64_t kPieceBytes = std::uint64_t{1} << 20;

}  // namespace

// Works from the fastest dimension outward, taking whole dimensions while they fit. For shape
// {1000, 1000, 1000} of 8 bytes, one row takes 8000 bytes, 1048576 / 8000 leaves room for 131
// rows, and the result is {1, 131, 1000}.
std::vector<std::uint64_t> contiguous_chunk_shape(std::span<const std::uint64_t> shape,
                                                  std::uint64_t element_bytes) {
  std::vector<std::uint64_t> chunk(shape.size(), 1);
  std::uint64_t below = std::max<std::uint64_t>(element_bytes, 1);  // bytes of one step
  for (std::size_t d = shape.size(); d-- > 0;) {
    const std::uint64_t length = std::max<std::uint64_t>(shape[d], 1);
    // Dividing the bound keeps the product from overflowing, however long the dimension is.
    if (length <= kPieceBytes / below) {
      chunk[d] = length;
      below *= length;
      continue;
    }
    chunk[d] = std::max<std::uint64_t>(kPieceBytes / below, 1);
    break;
  }
  return chunk;
}

ContiguousChunks::ContiguousChunks(std::span<const std::uint64_t> shape,
                                   std::span<const std::uint64_t> chunk_shape,
                                   std::uint64_t element_bytes, std::uint64_t address)
    : shape_(shape.begin(), shape.end()),
      chunk_shape_(chunk_shape.begin(), chunk_shape.end()),
      element_bytes_(element_bytes),
      address_(address),
      steps_(shape.size(), 1) {
  // Shape {4, 5, 6} gives steps {30, 6, 1}.
  for (std::size_t d = shape.size(); d-- > 1;) steps_[d - 1] = steps_[d] * shape[d];
}

std::expected<void, kel_geometry::ErrorReport> ContiguousChunks::locate(
    std::span<const std::uint64_t> offsets, std::size_t count,
    std::vector<hdf5_reader::ChunkLocation>& locations) {
  const std::size_t rank = shape_.size();
  locations.assign(count, {});
  if (address_ == hdf5_reader::kNoAddress) return {};
  // The dimension pieces split: the slowest one longer than a step.
  std::size_t split = 0;
  while (split + 1 < rank && chunk_shape_[split] == 1) ++split;
  for (std::size_t n = 0; n < count; ++n) {
    const std::span<const std::uint64_t> offset = offsets.subspan(n * rank, rank);
    std::uint64_t first = 0;
    for (std::size_t d = 0; d < rank; ++d) first += offset[d] * steps_[d];
    // The inner minimum keeps the subtraction from wrapping for an offset past the end, which gets
    // no steps. With 1000 rows in pieces of 131, the piece at 917 has 83.
    const std::uint64_t steps =
        std::min(chunk_shape_[split], shape_[split] - std::min(offset[split], shape_[split]));
    locations[n] = {address_ + first * element_bytes_, steps * steps_[split] * element_bytes_, 0,
                    1};
  }
  return {};
}

}  // namespace kel_parsers::resqml::detail
