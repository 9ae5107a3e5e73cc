// A three-dimensional survey as one voxet: crosslines along the first axis, inlines along the
// second, samples down the third, every sample a value of the float property "trace_data".
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "kel_geometry/error.hpp"
#include "kel_geometry/records.hpp"
#include "kel_parsers/lib/collection_target.hpp"
#include "kel_parsers/segy/import_settings.hpp"
#include "kel_parsers/segy/segy_import.hpp"
#include "segy/segy_file.hpp"

namespace kel_parsers::segy {

// An axis vector and the lines of the trace at which it was taken.
struct SegyUnitVec {
  std::int32_t inline_no = 0;
  std::int32_t xline = 0;
  kel_geometry::Vec3 vec;
  bool operator==(const SegyUnitVec&) const = default;
};

std::string debug_text(const std::optional<SegyUnitVec>& unit_vec);

struct TraceSampling {
  kel_geometry::Vec3 w;
  std::uint16_t sample_count = 0;
};

// The step between kept samples along z and the longest trace's sample count.
TraceSampling get_trace_sampling(const ::segy::SegyFile& segy, const ::segy::SegySettings& settings,
                                 const ZAxisSetting& z_axis);

// Line number ranges of the survey, both ends included.
struct LineRanges {
  std::int32_t min_inline = 0;
  std::int32_t max_inline = 0;
  std::int32_t min_xline = 0;
  std::int32_t max_xline = 0;

  // Up to 2^32 each.
  std::uint64_t inline_count() const {
    return static_cast<std::uint64_t>(std::int64_t{max_inline} - min_inline) + 1;
  }
  std::uint64_t xline_count() const {
    return static_cast<std::uint64_t>(std::int64_t{max_xline} - min_xline) + 1;
  }
};

struct GridPlacement {
  kel_geometry::Point origin;
  kel_geometry::Vec3 u;
  kel_geometry::Vec3 v;
};

// The world position of the first grid node and the crossline and inline steps, from the
// settings' overrides and the traces near the survey's corners; without a live trace (one not
// at X/Y (0, 0)) at the first corner or at either far corner and without origin or axes in the
// settings, fitted to every trace. A placement taken from the traces is checked against every
// trace, each judged by its coordinates' precision (`checked_grid_placement`): the grid that
// holds the most traces within it replaces corner vectors that leave a sound trace beyond its
// precision, traces beyond their precision of it are left out of it, and a survey that no regular
// grid fits within half the stored grid's node step is refused.
[[nodiscard]] std::expected<GridPlacement, kel_geometry::ErrorReport> get_o_u_v_for_geometry(
    const ::segy::SegyFile& segy, const ::segy::SegySettings& settings, const LineRanges& lines);

// Positions of the traces with the smallest and largest line numbers, as the file reports them.
struct ExtremeTraces {
  std::size_t min_xline = 0;
  std::size_t max_xline = 0;
  std::size_t min_inline = 0;
  std::size_t max_inline = 0;
};

// Opens the collection and streams the voxet; the collection is left open for the caller.
[[nodiscard]] std::expected<void, kel_geometry::ErrorReport> build_segy_grid(
    const SegyImport& import, const ExtremeTraces& extremes, const CollectionOpener& open);

}  // namespace kel_parsers::segy
