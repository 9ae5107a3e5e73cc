// The node step a survey's groups of traces share, and the two grids of that step, one a
// displaced copy of the other, that hold the most traces within the precision of their
// coordinates: the majority's grid and a moved group's. A group moved together keeps the survey's
// step; a grid tilted or stretched between two groups does not, and a copy of it displaced to the
// other group holds only a band of it.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

#include "deepest_box.hpp"
#include "survey_points.hpp"

namespace kel_parsers::segy::detail {

// How far a node lies from the one of the previous crossline, and from the one of the previous
// inline, in X and Y, per line number.
struct GridStep {
  std::array<double, 2> per_xline{};
  std::array<double, 2> per_inline{};
};

// The step that most pairs of traces on one line agree on within the precision of their
// coordinates, pairs far apart on their line, which fix it within that precision over the
// distance between them: a group moved together adds only the pairs that straddle its edge. None
// where no line holds two traces far enough apart.
std::optional<GridStep> step_along_lines(const std::vector<SurveyPoint>& traces);

// A grid and the same grid displaced, and how many traces each holds within their precision; the
// first holds the most.
struct DisplacedPair {
  AffineGrid first;
  std::optional<AffineGrid> other;
  std::size_t first_held = 0;
  std::size_t other_held = 0;

  std::size_t together() const { return first_held + other_held; }
  // More traces held together; of as many, more by the first.
  bool beats(const DisplacedPair& pair) const {
    if (together() != pair.together()) return together() > pair.together();
    return first_held > pair.first_held;
  }
};

// The pairs of grids of a step over a set of traces, and the step whose pair holds the most.
class DisplacedPairs {
 public:
  explicit DisplacedPairs(const std::vector<SurveyPoint>& traces);

  // At `step`, the grid whose nodes, displaced as one, hold the most traces within their rounding
  // squares, and of the traces it leaves out, the displaced copy holding the most.
  DisplacedPair at(const GridStep& step);

  // From `start`, the step whose pair holds the most, moving by fractions of the coordinates'
  // unit across the survey's lines: the pair is judged only where it changes, at steps that
  // move the farthest node by a share of that unit.
  std::pair<GridStep, DisplacedPair> refined(GridStep start);

 private:
  const std::vector<SurveyPoint>* traces_;
  double finest_unit_;
  std::array<double, 2> lines_{};
  std::vector<Box> squares_;
  std::vector<Box> rest_;
  DeepestBoxes deepest_;
};

}  // namespace kel_parsers::segy::detail
