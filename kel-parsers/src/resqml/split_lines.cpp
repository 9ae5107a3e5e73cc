// Split coordinate lines into split nodes.
#include "split_lines.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "kel_helper/tracing.hpp"
#include "trace_targets.hpp"

namespace kel_parsers::resqml::detail {
namespace {

using kel_geometry::ErrorReport;
// Turns the split coordinate lines of a grid, held in three HDF5 arrays, into one split node per
// line and node layer. SplitLineArrays::open checks that each line has a row in the point array
// and fixes the line count. split_nodes then reads the arrays, checks the cumulative column ends,
// and works out for each line which of the four columns around its pillar use it. Its results are
// the returned nodes and a flag bit set in the caller's node_flags.
constexpr std::string_view kUnknownConfiguration = "Unknown shifted cell configuration";

// The column flags in the order (pi, pj), (pi-1, pj), (pi, pj-1), (pi-1, pj-1).
constexpr std::array<std::pair<std::int64_t, std::int64_t>, 4> kColumnOffsets{
    {{0, 0}, {-1, 0}, {0, -1}, {-1, -1}}};

ErrorReport malformed(std::string text) {
  return ErrorReport::message(std::move(text));
}

}  // namespace

std::expected<SplitLineArrays, ErrorReport> SplitLineArrays::open(
    const SplitCoordinateLines& lines, const Hdf5File& file,
    const std::vector<std::uint64_t>& point_shape, std::uint64_t first_row) {
  auto pillars = open_integer_hdf5_array(lines.pillar_indices, file);
  if (!pillars) return std::unexpected(std::move(pillars.error()));
  auto columns = open_integer_hdf5_array(lines.columns_per_split_coordinate_line.elements, file);
  if (!columns) return std::unexpected(std::move(columns.error()));
  auto ends =
      open_integer_hdf5_array(lines.columns_per_split_coordinate_line.cumulative_length, file);
  if (!ends) return std::unexpected(std::move(ends.error()));
  // Has to come before the row check, which reads point_shape[1].
  if (point_shape.size() != 3) {
    return std::unexpected(malformed("Split coordinate lines need a point array of pillar rows"));
  }
  // A line needs both a pillar and a column end, so the shorter array sets the count and surplus
  // entries of the other are ignored.
  const std::uint64_t line_count = std::min(pillars->element_count(), ends->element_count());
  // The first test keeps the unsigned subtraction from wrapping. With 130 rows and first_row 121,
  // up to 9 lines fit.
  if (first_row > point_shape[1] || line_count > point_shape[1] - first_row) {
    return std::unexpected(malformed("Split line has no row in the point array"));
  }
  return SplitLineArrays(std::move(*pillars), std::move(*columns), std::move(*ends), first_row,
                         line_count);
}

std::expected<std::vector<kel_geometry::IndexedSplitNode>, ErrorReport>
SplitLineArrays::split_nodes(const NodeCoordinates& coordinates, const GridLayout& layout,
                             std::span<std::uint32_t> node_flags) const {
  auto pillars = pillars_.read_range<std::int64_t>(0, line_count_);
  if (!pillars) return std::unexpected(std::move(pillars.error()));
  auto ends = ends_.read_range<std::int64_t>(0, line_count_);
  if (!ends) return std::unexpected(std::move(ends.error()));
  // The lengths decide how many columns are read: they must run up within the column list.
  std::uint64_t columns_used = 0;
  // Ends of {2, 3, 5} give the lines columns 0-1, 2 and 3-4. Equal neighbours are allowed and mean
  // a line without columns. The negative test must precede the casts.
  for (const std::int64_t end : ends->elements) {
    if (end < 0 || static_cast<std::uint64_t>(end) < columns_used ||
        static_cast<std::uint64_t>(end) > columns_.element_count()) {
      return std::unexpected(malformed("Split line column lengths do not fit their columns"));
    }
    columns_used = static_cast<std::uint64_t>(end);
  }
  auto columns = columns_.read_range<std::int64_t>(0, columns_used);
  if (!columns) return std::unexpected(std::move(columns.error()));

  std::vector<kel_geometry::IndexedSplitNode> nodes;
  std::uint64_t start = 0;
  std::int64_t node_number = 0;
  for (std::size_t s = 0; s < line_count_; ++s) {
    const std::int64_t pillar = pillars->elements[s];
    const auto end = static_cast<std::uint64_t>(ends->elements[s]);
    if (pillar < 0 || static_cast<std::uint64_t>(pillar) >= layout.pillar_count) {
      return std::unexpected(malformed(fmt::format("Split pillar {} outside the grid", pillar)));
    }
    const std::uint64_t row = first_row_ + s;
    // A row holds ni + 1 pillars, one more than it has columns. With ni = 3, pillar 6 is at pi =
    // 2, pj = 1.
    const std::int64_t pi = pillar % (layout.ni + 1);
    const std::int64_t pj = pillar / (layout.ni + 1);

    std::array<bool, 4> used{};
    for (std::uint64_t c = start; c < end; ++c) {
      auto column = index_to_ij(columns->elements[c], layout.cell_bound);
      if (!column) return std::unexpected(std::move(column.error()));
      // For the pillar at (2, 1), column (1, 1) gives (-1, 0), which is slot 1 of kColumnOffsets.
      const std::pair offset{column->first - pi, column->second - pj};
      const auto* found = std::find(kColumnOffsets.begin(), kColumnOffsets.end(), offset);
      // A column that does not touch the pillar fails the whole call; flags set for earlier lines
      // remain in node_flags.
      if (found == kColumnOffsets.end()) {
        kel_helper::tracing::event(kel_helper::tracing::Level::warn, kTraceTarget,
                                   "{} config=({}, {})", kUnknownConfiguration, offset.first,
                                   offset.second);
        return std::unexpected(malformed(std::string(kUnknownConfiguration)));
      }
      used[static_cast<std::size_t>(found - kColumnOffsets.begin())] = true;
    }
    // Slots n and n + 4 stand for the same column, so a line used only by slot 1 sets entries 1
    // and 5, alike on every layer.
    std::array<bool, 8> shifted{};
    std::copy(used.begin(), used.end(), shifted.begin());
    std::copy(used.begin(), used.end(), shifted.begin() + 4);

    // Every node layer, the last one included: the bottom corners of the last cell layer along a
    // fault lie on the split line as much as all others do.
    for (std::int64_t k = 0; k <= layout.nk; ++k) {
      // Nodes are numbered layer by layer: with 12 pillars, pillar 6 on layer 2 is node 30.
      // node_flags therefore needs pillar_count * (nk + 1) entries.
      const std::uint64_t v =
          layout.pillar_count * static_cast<std::uint64_t>(k) + static_cast<std::uint64_t>(pillar);
      node_flags[v] |= node_flag_bits::split_line;
      // The node keeps the index of its pillar, but its coordinates come from the split line's own
      // row. Two lines on one pillar give two entries with the same v.
      nodes.push_back(
          {v, kel_geometry::SplitData{coordinates.row(k, row), node_number++, shifted}});
    }
    // The ends are cumulative, so the next line's columns begin where this one's stop.
    start = end;
  }
  return nodes;
}

}  // namespace kel_parsers::resqml::detail
