// The grid that most traces agree on, which no minority of traces sharing one error can pull
// however near the grid they lie: a least-median start from a sample of the traces, concentrated
// on the half that lie nearest it, then refitted to every trace that lies within the precision
// of its own coordinates. The file's trace index is in memory; no pass over the file is made.
#pragma once

#include <optional>

#include "survey_points.hpp"

namespace kel_parsers::segy::detail {

// None when fewer than three live traces, or all of them on one straight line of the (crossline,
// inline) plane, fix no grid.
std::optional<AffineGrid> robust_grid(const SurveyPoints& points);

}  // namespace kel_parsers::segy::detail
