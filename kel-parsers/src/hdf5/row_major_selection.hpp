// The elements one HDF5 read takes from a dataset: a block from the origin, or a run of elements
// in row-major order, as boxes of the dataspace whose elements keep that order in the output.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace kel_parsers::resqml::detail {

// A box of a dataspace: its lowest corner and its lengths, one per dimension.
struct Box {
  std::vector<std::uint64_t> start;
  std::vector<std::uint64_t> count;
};

class RowMajorSelection {
 public:
  // The elements below `extent` in every dimension, in row-major order of the extent.
  [[nodiscard]] static RowMajorSelection block(std::span<const std::uint64_t> extent);
  // `count` elements from the `first`, in row-major order of `shape`; within the shape.
  [[nodiscard]] static RowMajorSelection range(std::span<const std::uint64_t> shape,
                                               std::uint64_t first, std::uint64_t count);

  // Disjoint, none empty, together the selection; a scalar's one element is one box of rank 0.
  [[nodiscard]] const std::vector<Box>& boxes() const { return boxes_; }
  // Where the element at `coordinates`, which lies in a box, stands in the read's output. Along
  // the last dimension of a box, neighbours stand next to each other.
  [[nodiscard]] std::uint64_t output_index(std::span<const std::uint64_t> coordinates) const;
  // How far apart in the output neighbours along each dimension of a box stand.
  [[nodiscard]] const std::vector<std::uint64_t>& output_steps() const { return output_steps_; }

 private:
  RowMajorSelection(std::vector<Box> boxes, std::span<const std::uint64_t> order_shape,
                    std::uint64_t first);

  std::vector<Box> boxes_;
  // Of the shape whose row-major index orders the output.
  std::vector<std::uint64_t> output_steps_;
  std::uint64_t first_ = 0;  // that index of the output's first element
};

}  // namespace kel_parsers::resqml::detail
