// The grid that holds the most traces within the precision of their coordinates, refined on the
// traces it holds: no group of fewer than half of the traces can move it however near the grid
// they lie, since the sound traces outnumber it. And, for a survey that no grid holds most traces
// of, the grid that the nearer half of the traces lie nearest to, which no such group can pull
// either. The file's trace index is in memory; no pass over the file is made.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "survey_points.hpp"

namespace kel_parsers::segy::detail {

struct RobustGrid {
  AffineGrid grid;
  // The live traces it holds within their precision.
  std::uint64_t held = 0;
};

// None when fewer than three live traces, or all of them on one straight line of the (crossline,
// inline) plane, fix no grid.
std::optional<RobustGrid> robust_grid(const SurveyPoints& points);

// A fit that the traces it keeps place: those within `kept_reach` of `trimmed`, in their own
// tolerances.
struct TrimmedFit {
  AffineGrid trimmed;
  double kept_reach = 0;
  AffineGrid grid;

  bool keeps(const SurveyPoint& point) const {
    return trimmed.distance(point) / point.tolerance <= kept_reach;
  }
};

// Least trimmed squares over the live traces that `include` accepts: the grid that the nearer half
// of those traces lie nearest to, refitted to every one of them up to the first gap in their
// distances beyond that half. None when those traces fix no grid.
std::optional<TrimmedFit> trimmed_grid(const SurveyPoints& points,
                                       const std::function<bool(const SurveyPoint&)>& include);

}  // namespace kel_parsers::segy::detail
