// The grid a majority of the traces lie on within the precision of their coordinates, which the
// traces it leaves out, fewer than half of them, do not move wherever they lie, and whether the
// traces lie on one smooth surface as a bend's do (robust_grid.cpp states the rule). And, for a
// survey that no grid holds most traces of, the grid that the nearer half of the traces lie
// nearest to, refitted to every trace short of the first gap beyond them, which no group lying
// apart can pull either. The file's trace index is in memory; no pass over the file is made.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "survey_points.hpp"

namespace kel_parsers::segy::detail {

// Whether the traces a grid leaves out make it a bend: not at all; perhaps, where the traces lie on
// one smooth surface of their lines only a little less closely than rounding scatters them, as
// lines drifting off by a few times the precision lie on one too; surely.
enum class Bend { kNone, kPerhaps, kSure };

struct RobustGrid {
  AffineGrid grid;
  // The live traces it holds within their precision.
  std::uint64_t held = 0;
  // Whether it leaves more than a few traces out and they all lie on one smooth surface of their
  // lines within the rounding of their coordinates, as a bend's do: then no grid places them.
  Bend bend = Bend::kNone;
};

// The live traces that lie within half their unit of `grid`'s nodes in X and in Y, as every trace
// of a regular survey written at that unit does.
std::uint64_t within_rounding_of(const SurveyPoints& points, const AffineGrid& grid);

// None when fewer than three live traces, or all of them on one straight line of the (crossline,
// inline) plane, fix no grid. The same traces give the same grid on every run.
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
