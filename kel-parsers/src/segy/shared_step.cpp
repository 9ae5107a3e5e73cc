// The shared node step from pairs of traces on one line, and the search for the step whose grid and
// displaced copy hold the most traces.
#include "shared_step.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numbers>
#include <utility>

namespace kel_parsers::segy::detail {
namespace {

// Pairs closer on their line than this share of the survey's lines fix the step too loosely to
// tell a pair that straddles a moved group's edge from one that does not.
constexpr double kFarApart = 0.3;
// Enough pairs that every line of a large survey's sample has its say; beyond them, every so
// many is taken.
constexpr std::size_t kMostPairs = 16384;
// The search moves the farthest node by a unit, then by halves of it down to an eighth.
constexpr int kHalvings = 3;
// Moves at one size before it is halved; the search settles in a few.
constexpr int kMostMoves = 20;

// Half the side of a trace's rounding square: half its unit, with the margin its tolerance has.
double half_square(const SurveyPoint& point) {
  return point.tolerance / std::numbers::sqrt2;
}

double position_on(const SurveyPoint& point, bool along_xlines) {
  return along_xlines ? point.xline : point.inline_no;
}

// The per-line-number step along one family of lines (crosslines counted along an inline, or
// inlines along a crossline) that most far-apart pairs of traces on one line agree on.
std::optional<std::array<double, 2>> step_along(const std::vector<SurveyPoint>& traces,
                                                bool along_xlines) {
  std::map<double, std::vector<const SurveyPoint*>> lines;
  double extent = 0;
  for (const SurveyPoint& point : traces) {
    lines[position_on(point, !along_xlines)].push_back(&point);
    extent = std::max(extent, position_on(point, along_xlines));
  }
  const double far = kFarApart * extent;
  std::size_t pairs = 0;
  for (auto& [line, points] : lines) {
    std::ranges::sort(points, {},
                      [&](const SurveyPoint* p) { return position_on(*p, along_xlines); });
    for (std::size_t a = 0; a < points.size(); ++a) {
      for (std::size_t b = a + 1; b < points.size(); ++b) {
        pairs +=
            position_on(*points[b], along_xlines) - position_on(*points[a], along_xlines) >= far &&
                    far > 0
                ? 1
                : 0;
      }
    }
  }
  if (pairs == 0) return std::nullopt;
  const std::size_t every = (pairs + kMostPairs - 1) / kMostPairs;
  std::vector<Box> boxes;
  std::size_t counted = 0;
  for (const auto& [line, points] : lines) {
    for (std::size_t a = 0; a < points.size(); ++a) {
      for (std::size_t b = a + 1; b < points.size(); ++b) {
        const double apart =
            position_on(*points[b], along_xlines) - position_on(*points[a], along_xlines);
        if (apart < far) continue;
        if (counted++ % every != 0) continue;
        const std::array<double, 2> step{(points[b]->at[0] - points[a]->at[0]) / apart,
                                         (points[b]->at[1] - points[a]->at[1]) / apart};
        boxes.push_back(
            square_about(step, (half_square(*points[a]) + half_square(*points[b])) / apart));
      }
    }
  }
  DeepestBoxes deepest;
  return deepest.find(boxes).at;
}

AffineGrid grid_of(const GridStep& step, const std::array<double, 2>& origin) {
  return {{origin[0], step.per_xline[0], step.per_inline[0]},
          {origin[1], step.per_xline[1], step.per_inline[1]}};
}

}  // namespace

std::optional<GridStep> step_along_lines(const std::vector<SurveyPoint>& traces) {
  const auto per_xline = step_along(traces, true);
  const auto per_inline = step_along(traces, false);
  if (!per_xline || !per_inline) return std::nullopt;
  return GridStep{*per_xline, *per_inline};
}

DisplacedPairs::DisplacedPairs(const std::vector<SurveyPoint>& traces)
    : traces_(&traces), finest_unit_(std::numeric_limits<double>::infinity()) {
  for (const SurveyPoint& point : traces) {
    finest_unit_ = std::min(finest_unit_, point.unit);
    lines_ = {std::max(lines_[0], point.xline), std::max(lines_[1], point.inline_no)};
  }
}

DisplacedPair DisplacedPairs::at(const GridStep& step) {
  squares_.clear();
  for (const SurveyPoint& point : *traces_) {
    const std::array<double, 2> origin{
        point.at[0] - point.xline * step.per_xline[0] - point.inline_no * step.per_inline[0],
        point.at[1] - point.xline * step.per_xline[1] - point.inline_no * step.per_inline[1]};
    squares_.push_back(square_about(origin, half_square(point)));
  }
  DisplacedPair pair;
  const Deepest first = deepest_.find(squares_);
  pair.first = grid_of(step, first.at);
  pair.first_held = first.depth;
  rest_.clear();
  for (const Box& square : squares_) {
    if (!square.covers(first.at)) rest_.push_back(square);
  }
  if (rest_.empty()) return pair;
  const Deepest other = deepest_.find(rest_);
  pair.other = grid_of(step, other.at);
  pair.other_held = other.depth;
  return pair;
}

std::pair<GridStep, DisplacedPair> DisplacedPairs::refined(GridStep start) {
  DisplacedPair best = at(start);
  if (!(std::isfinite(finest_unit_) && lines_[0] > 0 && lines_[1] > 0)) return {start, best};
  double by = 1;
  for (int halving = 0; halving <= kHalvings; ++halving, by /= 2) {
    const double xline_move = by * finest_unit_ / lines_[0];
    const double inline_move = by * finest_unit_ / lines_[1];
    for (int move = 0; move < kMostMoves; ++move) {
      GridStep next = start;
      DisplacedPair next_pair = best;
      // Every neighbour of the step, each of its four numbers moved down, kept or moved up: a grid
      // tilted between two groups leaves its place only by moving two of them at once.
      for (int code = 0; code < 81; ++code) {
        if (code == 40) continue;
        const int moves[4] = {code % 3 - 1, code / 3 % 3 - 1, code / 9 % 3 - 1, code / 27 - 1};
        const GridStep step{{start.per_xline[0] + moves[0] * xline_move,
                             start.per_xline[1] + moves[1] * xline_move},
                            {start.per_inline[0] + moves[2] * inline_move,
                             start.per_inline[1] + moves[3] * inline_move}};
        const DisplacedPair pair = at(step);
        if (pair.beats(next_pair)) {
          next = step;
          next_pair = pair;
        }
      }
      if (!next_pair.beats(best)) break;
      start = next;
      best = next_pair;
    }
  }
  return {start, best};
}

}  // namespace kel_parsers::segy::detail
