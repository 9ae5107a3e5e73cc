// Grid index arithmetic over counts read from files: every step is checked.
#include "kel_parsers/resqml/grid_layout.hpp"

#include <cstdlib>
#include <limits>

#include "kel_helper/tracing.hpp"
#include "trace_targets.hpp"

namespace kel_parsers::resqml {
namespace {

using kel_geometry::ErrorReport;

bool fits_node_axis(std::uint64_t cells) {
  return cells < static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
}

}  // namespace

std::expected<GridLayout, ErrorReport> grid_layout(std::uint64_t ni, std::uint64_t nj,
                                                   std::uint64_t nk) {
  if (!fits_node_axis(ni) || !fits_node_axis(nj) || !fits_node_axis(nk)) {
    return std::unexpected(ErrorReport::message("Grid dimensions are too large"));
  }
  GridLayout layout;
  layout.ni = static_cast<std::int64_t>(ni);
  layout.nj = static_cast<std::int64_t>(nj);
  layout.nk = static_cast<std::int64_t>(nk);
  layout.node_bound =
      kel_geometry::new_grid_bound({0, 0, 0}, {layout.ni + 1, layout.nj + 1, layout.nk + 1});
  layout.cell_bound = kel_geometry::new_grid_bound({0, 0, 0}, {layout.ni, layout.nj, layout.nk});
  auto nodes = kel_geometry::grid_bound_size(layout.node_bound);
  if (!nodes) return std::unexpected(std::move(nodes.error()));
  layout.node_count = *nodes;
  layout.pillar_count = (ni + 1) * (nj + 1);  // divides node_count, so it cannot overflow
  return layout;
}

std::expected<std::pair<std::int64_t, std::int64_t>, ErrorReport> index_to_ij(
    std::int64_t n, const kel_geometry::GridBound& bound) {
  const std::int64_t nx = bound.upper.x;
  if (nx <= 0) {
    return std::unexpected(ErrorReport::message("Grid has no cells along I to index columns"));
  }
  return std::pair{n % nx, n / nx};
}

std::expected<void, ErrorReport> mark_split_face_trace(std::span<const std::int64_t> pillars,
                                                       const kel_geometry::GridBound& node_bound,
                                                       std::span<std::uint32_t> node_flags) {
  const std::int64_t nx = node_bound.upper.x;
  const std::int64_t pillar_count = nx * node_bound.upper.y;
  for (std::size_t n = 1; n < pillars.size(); ++n) {
    const std::int64_t p0 = pillars[n - 1];
    const std::int64_t p1 = pillars[n];
    if (p0 < 0 || p1 < 0 || p0 >= pillar_count || p1 >= pillar_count) {
      return std::unexpected(ErrorReport::message("Split face pillar index outside the grid"));
    }
    const std::int64_t i0 = p0 % nx, j0 = p0 / nx, i1 = p1 % nx, j1 = p1 / nx;
    const std::int64_t di = std::llabs(i0 - i1), dj = std::llabs(j0 - j1);
    std::uint32_t bit = 0;
    if (di == 1 && j0 == j1) {
      bit = node_flag_bits::split_face_i;
    } else if (di == 0 && dj == 1) {
      bit = node_flag_bits::split_face_j;
    } else {
      kel_helper::tracing::event(kel_helper::tracing::Level::warn, kTraceTarget,
                                 "Unknown split face kind orientation orientation=({}, {})", di,
                                 dj);
      return std::unexpected(ErrorReport::message("Unknown split face kind orientation"));
    }
    for (std::int64_t k = node_bound.lower.z; k < node_bound.upper.z; ++k) {
      const auto index = kel_geometry::gridpoint_to_index(node_bound, {i0, j0, k});
      if (!index || *index >= node_flags.size()) {
        return std::unexpected(ErrorReport::message("Split face pillar index outside the grid"));
      }
      node_flags[*index] |= bit;
    }
  }
  return {};
}

}  // namespace kel_parsers::resqml
