// The grid that brings the farthest of a set of traces nearest, in X and in Y separately, each
// trace's distance counted in its own coordinate unit. A regular survey written at its units lies
// within half a unit of its grid in each coordinate, and this is the fit that finds such a grid
// whenever one exists, where a least-squares fit can leave traces whose rounding runs in step
// beyond it.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "survey_points.hpp"

namespace kel_parsers::segy::detail {

// Over the live traces that `include` accepts; none when they are too few or their lines too
// nearly collinear to fix a grid.
std::optional<AffineGrid> minimax_grid(const SurveyPoints& points,
                                       const std::function<bool(const SurveyPoint&)>& include);
// Over the traces of a set that `include` accepts.
std::optional<AffineGrid> minimax_grid(const std::vector<SurveyPoint>& traces,
                                       const std::function<bool(const SurveyPoint&)>& include);

}  // namespace kel_parsers::segy::detail
