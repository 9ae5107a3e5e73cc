// How an IJK grid of Ni x Nj x Nk cells lays out its nodes, pillars, columns and node flags.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <utility>

#include "kel_geometry/error.hpp"
#include "kel_geometry/grid_bounds.hpp"

namespace kel_parsers::resqml {

// The bits of an SGrid node flag word that the RESQML import sets.
namespace node_flag_bits {
inline constexpr std::uint32_t split_line = 1U << 11;
inline constexpr std::uint32_t split_face_j = 1U << 12;
inline constexpr std::uint32_t split_face_i = 1U << 13;
inline constexpr std::uint32_t cell_undefined = 1U << 23;
}  // namespace node_flag_bits

struct GridLayout {
  std::int64_t ni = 0;
  std::int64_t nj = 0;
  std::int64_t nk = 0;
  // (0,0,0) to (Ni+1, Nj+1, Nk+1): I fastest, then J, then K.
  kel_geometry::GridBound node_bound;
  // The node bound less one along each axis: a node inside it is the lowest corner of a cell.
  kel_geometry::GridBound cell_bound;
  std::uint64_t node_count = 0;
  std::uint64_t pillar_count = 0;  // (Ni+1) x (Nj+1)
};

// Fails when the node count does not fit 64 bits.
[[nodiscard]] std::expected<GridLayout, kel_geometry::ErrorReport> grid_layout(std::uint64_t ni,
                                                                               std::uint64_t nj,
                                                                               std::uint64_t nk);

// (n mod nx, n div nx) with nx the bound's upper I: a pillar's (i, j) with the node bound, a
// column's with the cell bound. A bound without any I fails.
[[nodiscard]] std::expected<std::pair<std::int64_t, std::int64_t>, kel_geometry::ErrorReport>
index_to_ij(std::int64_t n, const kel_geometry::GridBound& bound);

// Marks a fault trace given as consecutive pillar indices: each step to a neighbour along I sets
// split_face_i, along J split_face_j, on every node of the step's first pillar. A step between
// pillars that are no neighbours, or a pillar outside the grid, fails and changes no further flag.
[[nodiscard]] std::expected<void, kel_geometry::ErrorReport> mark_split_face_trace(
    std::span<const std::int64_t> pillars, const kel_geometry::GridBound& node_bound,
    std::span<std::uint32_t> node_flags);

}  // namespace kel_parsers::resqml
