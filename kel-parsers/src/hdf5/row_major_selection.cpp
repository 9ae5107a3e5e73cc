// Selections of HDF5 reads as boxes in row-major order.
#include "row_major_selection.hpp"

#include <algorithm>

namespace kel_parsers::resqml::detail {
namespace {

// Elements under one step of each dimension: the product of the lengths after it.
std::vector<std::uint64_t> strides(std::span<const std::uint64_t> shape) {
  std::vector<std::uint64_t> result(shape.size(), 1);
  for (std::size_t d = shape.size(); d-- > 1;) result[d - 1] = result[d] * shape[d];
  return result;
}

}  // namespace

RowMajorSelection::RowMajorSelection(std::vector<Box> boxes,
                                     std::span<const std::uint64_t> order_shape,
                                     std::uint64_t first)
    : boxes_(std::move(boxes)), output_steps_(strides(order_shape)), first_(first) {}

RowMajorSelection RowMajorSelection::block(std::span<const std::uint64_t> extent) {
  std::vector<Box> boxes;
  const bool empty = std::find(extent.begin(), extent.end(), 0) != extent.end();
  if (!empty) {
    boxes.push_back({std::vector<std::uint64_t>(extent.size(), 0), {extent.begin(), extent.end()}});
  }
  return RowMajorSelection(std::move(boxes), extent, 0);
}

RowMajorSelection RowMajorSelection::range(std::span<const std::uint64_t> shape,
                                           std::uint64_t first, std::uint64_t count) {
  const std::size_t rank = shape.size();
  std::vector<Box> boxes;
  if (rank == 0) {
    if (count > 0) boxes.push_back({});
    return RowMajorSelection(std::move(boxes), {}, first);
  }
  const std::vector<std::uint64_t> step = strides(shape);
  const std::uint64_t end = first + count;
  // The box of `steps` steps of dimension `level` from `at`, whole in the dimensions after it.
  const auto add = [&](std::uint64_t at, std::size_t level, std::uint64_t steps) {
    Box box{std::vector<std::uint64_t>(rank, 0), {shape.begin(), shape.end()}};
    for (std::size_t d = 0; d <= level; ++d) {
      box.start[d] = at / step[d] % shape[d];
      box.count[d] = 1;
    }
    box.count[level] = steps;
    boxes.push_back(std::move(box));
  };
  std::uint64_t at = first;
  // Up: complete the innermost dimension, then the next, while the range reaches that far.
  std::size_t level = rank - 1;
  for (; level > 0; --level) {
    const std::uint64_t aligned = (at + step[level - 1] - 1) / step[level - 1] * step[level - 1];
    if (aligned > end) break;
    if (aligned > at) add(at, level, (aligned - at) / step[level]);
    at = aligned;
  }
  // Down: whole steps of each dimension from the outermost one the range still spans.
  for (std::size_t d = 0; d < rank; ++d) {
    const std::uint64_t steps = (end - at) / step[d];
    if (steps > 0) add(at, d, steps);
    at += steps * step[d];
  }
  return RowMajorSelection(std::move(boxes), shape, first);
}

std::uint64_t RowMajorSelection::output_index(std::span<const std::uint64_t> coordinates) const {
  std::uint64_t index = 0;
  for (std::size_t d = 0; d < coordinates.size(); ++d) index += coordinates[d] * output_steps_[d];
  return index - first_;
}

}  // namespace kel_parsers::resqml::detail
