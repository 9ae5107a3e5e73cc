// Split coordinate lines into split nodes.
#include "split_lines.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "kel_helper/tracing.hpp"

namespace kel_parsers::resqml::detail {
namespace {

using kel_geometry::ErrorReport;
constexpr std::string_view kTraceTarget = "kel_parsers::resqml";
constexpr std::string_view kUnknownConfiguration = "Unknown shifted cell configuration";

// The column flags in the order (pi, pj), (pi-1, pj), (pi, pj-1), (pi-1, pj-1).
constexpr std::array<std::pair<std::int64_t, std::int64_t>, 4> kColumnOffsets{
    {{0, 0}, {-1, 0}, {0, -1}, {-1, -1}}};

ErrorReport malformed(std::string text) {
  return ErrorReport::message(std::move(text));
}

}  // namespace

std::expected<std::vector<kel_geometry::IndexedSplitNode>, ErrorReport> split_nodes(
    const SplitCoordinateLines& lines, const Hdf5File& file, const NodeCoordinates& coordinates,
    std::uint64_t first_row, const GridLayout& layout, std::span<std::uint32_t> node_flags) {
  auto pillars = read_integer_hdf5_array(lines.pillar_indices, file);
  if (!pillars) return std::unexpected(std::move(pillars.error()));
  auto columns = read_integer_hdf5_array(lines.columns_per_split_coordinate_line.elements, file);
  if (!columns) return std::unexpected(std::move(columns.error()));
  auto ends =
      read_integer_hdf5_array(lines.columns_per_split_coordinate_line.cumulative_length, file);
  if (!ends) return std::unexpected(std::move(ends.error()));
  if (!coordinates.has_rows()) {
    return std::unexpected(malformed("Split coordinate lines need a point array of pillar rows"));
  }

  const std::size_t line_count = std::min(pillars->elements.size(), ends->elements.size());
  std::vector<kel_geometry::IndexedSplitNode> nodes;
  std::uint64_t start = 0;
  std::int64_t node_number = 0;
  for (std::size_t s = 0; s < line_count; ++s) {
    const std::int64_t pillar = pillars->elements[s];
    const std::int64_t end = ends->elements[s];
    if (pillar < 0 || static_cast<std::uint64_t>(pillar) >= layout.pillar_count) {
      return std::unexpected(malformed(fmt::format("Split pillar {} outside the grid", pillar)));
    }
    if (end < 0 || static_cast<std::uint64_t>(end) < start ||
        static_cast<std::uint64_t>(end) > columns->elements.size()) {
      return std::unexpected(malformed("Split line column lengths do not fit their columns"));
    }
    if (first_row > coordinates.row_count() || s >= coordinates.row_count() - first_row) {
      return std::unexpected(malformed("Split line has no row in the point array"));
    }
    const std::uint64_t row = first_row + s;
    const std::int64_t pi = pillar % (layout.ni + 1);
    const std::int64_t pj = pillar / (layout.ni + 1);

    std::array<bool, 4> used{};
    for (std::uint64_t c = start; c < static_cast<std::uint64_t>(end); ++c) {
      auto column = index_to_ij(columns->elements[c], layout.cell_bound);
      if (!column) return std::unexpected(std::move(column.error()));
      const std::pair offset{column->first - pi, column->second - pj};
      const auto* found = std::find(kColumnOffsets.begin(), kColumnOffsets.end(), offset);
      if (found == kColumnOffsets.end()) {
        kel_helper::tracing::event(kel_helper::tracing::Level::warn, kTraceTarget,
                                   "{} config=({}, {})", kUnknownConfiguration, offset.first,
                                   offset.second);
        return std::unexpected(malformed(std::string(kUnknownConfiguration)));
      }
      used[static_cast<std::size_t>(found - kColumnOffsets.begin())] = true;
    }
    std::array<bool, 8> shifted{};
    std::copy(used.begin(), used.end(), shifted.begin());
    std::copy(used.begin(), used.end(), shifted.begin() + 4);

    // Every node layer, the last one included: the bottom corners of the last cell layer along a
    // fault lie on the split line as much as all others do.
    for (std::int64_t k = 0; k <= layout.nk; ++k) {
      const std::uint64_t v =
          layout.pillar_count * static_cast<std::uint64_t>(k) + static_cast<std::uint64_t>(pillar);
      node_flags[v] |= node_flag_bits::split_line;
      nodes.push_back(
          {v, kel_geometry::SplitData{coordinates.row(k, row), node_number++, shifted}});
    }
    start = static_cast<std::uint64_t>(end);
  }
  return nodes;
}

}  // namespace kel_parsers::resqml::detail
