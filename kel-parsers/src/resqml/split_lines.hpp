// Split coordinate lines: the second positions that faulted pillars give some of their columns.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "grid_arrays.hpp"
#include "kel_geometry/cell_faces.hpp"
#include "kel_parsers/resqml/grid_records.hpp"

namespace kel_parsers::resqml::detail {

// The three arrays of a grid's split coordinate lines, opened and compared with the grid's point
// array before any of them, or the points, is read. There are as many lines as the shorter of
// the pillar indices and the cumulative lengths; each needs its own row of the point array.
class SplitLineArrays {
 public:
  // `point_shape` is that of an array that passed check_point_shape; `first_row` is the row of
  // the first split line, after the pillars that have geometry.
  [[nodiscard]] static std::expected<SplitLineArrays, kel_geometry::ErrorReport> open(
      const SplitCoordinateLines& lines, const Hdf5File& file,
      const std::vector<std::uint64_t>& point_shape, std::uint64_t first_row);

  // The end of the point array's rows the split lines use.
  [[nodiscard]] std::uint64_t rows_end() const { return first_row_ + line_count_; }

  // One split node per split line and node layer, all Nk + 1 of them (split line order, then
  // layer order); marks split_line on each node it names. Reads of each array only what the
  // lines use.
  [[nodiscard]] std::expected<std::vector<kel_geometry::IndexedSplitNode>,
                              kel_geometry::ErrorReport>
  split_nodes(const NodeCoordinates& coordinates, const GridLayout& layout,
              std::span<std::uint32_t> node_flags) const;

 private:
  SplitLineArrays(OpenDataset pillars, OpenDataset columns, OpenDataset ends,
                  std::uint64_t first_row, std::uint64_t line_count)
      : pillars_(std::move(pillars)),
        columns_(std::move(columns)),
        ends_(std::move(ends)),
        first_row_(first_row),
        line_count_(line_count) {}

  OpenDataset pillars_;
  OpenDataset columns_;
  OpenDataset ends_;
  std::uint64_t first_row_;
  std::uint64_t line_count_;
};

}  // namespace kel_parsers::resqml::detail
