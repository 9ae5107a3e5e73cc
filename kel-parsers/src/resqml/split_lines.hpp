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

// One split node per split line and node layer, all Nk + 1 of them (split line order, then layer
// order); marks split_line on each node it names. `first_row` is the coordinate row of the first
// split line, the number of pillars with geometry.
[[nodiscard]] std::expected<std::vector<kel_geometry::IndexedSplitNode>, kel_geometry::ErrorReport>
split_nodes(const SplitCoordinateLines& lines, const Hdf5File& file,
            const NodeCoordinates& coordinates, std::uint64_t first_row, const GridLayout& layout,
            std::span<std::uint32_t> node_flags);

}  // namespace kel_parsers::resqml::detail
