// How far a survey's traces scatter about the quadratic surface of their lines that they lie
// nearest to: a bent survey lies on such a surface within the rounding of its coordinates, where
// a group of traces moved off the rest makes a step that no smooth surface follows.
#pragma once

#include <optional>
#include <vector>

#include "survey_points.hpp"

namespace kel_parsers::segy::detail {

// The root mean square of the traces' distances from the weighted least-squares surface x, y =
// quadratic polynomials of (crossline, inline), each distance counted in the trace's own
// coordinate unit. None when the traces' lines fix no such surface (too few of them, or all on
// one straight line).
std::optional<double> scatter_about_quadratic(const std::vector<SurveyPoint>& traces);

}  // namespace kel_parsers::segy::detail
