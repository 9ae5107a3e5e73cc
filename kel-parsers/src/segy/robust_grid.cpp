// Where the placement starts, and the rule it follows:
//
//   The grid a majority of the live traces lie on within the precision of their coordinates is
//   stored, and the traces it leaves out are left out and named, whatever moved them: a group
//   moved together, a lattice of its own or lines drifting off are never taken for a bend. Only
//   where the traces it leaves out are more than a few and every trace lies on one smooth surface
//   of its lines, scattered about it no more than coordinates rounded once scatter, are they a
//   bend that no grid follows; then, as where no grid holds a majority, placement_check.cpp
//   places the survey by the least-squares fit of its traces, and refuses it only where that fit
//   holds no majority within half a node step.
//
// Finding that grid: counting the traces a grid holds does not find it where a minority moved
// off the grid by a few times the coordinates' precision lies near it, nor does least trimmed
// squares: a grid tilted between the two groups holds a band of each, more traces than the sound
// ones, and the nearer half of those lies nearer than the sound traces' rounding lets theirs.
// What sets the sound grid apart is that the traces it leaves out lie on a grid of their own,
// where a tilted grid leaves out parts of both groups that no one grid holds. So the grids that
// starts of the search settle on are each paired with the grid of the traces they leave out, and
// the pair that together holds the most traces (of as many, the nearer) is taken where one grid
// alone leaves out more than a few; of the two, the grid more traces lie nearer to is the
// placement's, refitted by least squares to every live trace within its precision, with a minimax
// polish where that fit leaves some of them just beyond their precision. The search works on a
// sample of the traces drawn the same way on every run.
#include "robust_grid.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <optional>
#include <utility>
#include <vector>

#include "least_squares_grid.hpp"
#include "minimax_grid.hpp"
#include "quadratic_surface.hpp"
#include "shared_step.hpp"
#include "trimmed_squares.hpp"

namespace kel_parsers::segy::detail {
namespace {

// Traces that make no group of their own: one in a hundred, or fewer.
constexpr std::uint64_t kFewPerTrace = 100;
// Starts of the search for the one grid: one in eight rests on three traces of a group of half of
// them, and the chance that none of these does is below 1e-2; the pair's search starts from the
// best of them besides.
constexpr int kStarts = 40;
// Refits of a start to the traces it holds: a start on three traces of one group holds most of
// that group after two or three.
constexpr int kGroupSteps = 3;
// The traces the grids are compared on: a grid tilted between groups leaves a share of them out,
// which a few hundred traces show as well as all of them.
constexpr std::size_t kPairSample = 512;

std::uint64_t few_of(std::uint64_t traces) {
  return traces / kFewPerTrace;
}

// The corners of the lines a set of traces spans, where two grids are compared, and the finest
// precision among the traces.
class Corners {
 public:
  explicit Corners(const std::vector<SurveyPoint>& traces) {
    for (const SurveyPoint& point : traces) {
      xlines_ = std::max(xlines_, point.xline);
      inlines_ = std::max(inlines_, point.inline_no);
      finest_ = std::min(finest_, point.tolerance);
    }
  }

  // Two grids this near at every corner hold the same traces, give or take a few at the edge of
  // their precision.
  bool alike(const AffineGrid& a, const AffineGrid& b) const {
    return separation(corner_offsets(a, b, xlines_, inlines_)) <= finest_ * kAlike;
  }

 private:
  static constexpr double kAlike = 0.25;

  double xlines_ = 0;
  double inlines_ = 0;
  double finest_ = std::numeric_limits<double>::infinity();
};

// Whether `point` lies within half its unit of its node in X and in Y, as a regular survey's
// trace written at that unit does: the square its tolerance's circle is drawn around.
bool within_rounding(const AffineGrid& grid, const SurveyPoint& point) {
  const auto node = grid.node(point.xline, point.inline_no);
  const double half = point.tolerance / std::numbers::sqrt2;
  return std::abs(point.at[0] - node[0]) <= half && std::abs(point.at[1] - node[1]) <= half;
}

// How many of a set of traces a grid holds, and how near their nodes: the sum of their squared
// reaches.
struct Held {
  AffineGrid grid;
  std::uint64_t count = 0;
  double nearness = 0;

  Held(const AffineGrid& of, const std::vector<SurveyPoint>& traces) : grid(of) {
    for (const SurveyPoint& point : traces) {
      const double r = reach(grid, point);
      if (!(r <= 1)) continue;
      ++count;
      nearness += r * r;
    }
  }

  // More traces held; among as many, nearer.
  bool beats(const Held& other) const {
    if (count != other.count) return count > other.count;
    return nearness < other.nearness;
  }
};

// The grids that starts settle on over a sample of the traces, and the one that holds the most.
class GroupSearch {
 public:
  GroupSearch(const std::vector<SurveyPoint>& traces, Random& random)
      : random_(&random), few_(sample_of(traces, kPairSample, random)), corners_(few_) {
    for (const AffineGrid& start : group_starts()) {
      // Many starts settle on the same grid, or nearly.
      if (std::ranges::any_of(
              settled_, [&](const AffineGrid& grid) { return corners_.alike(grid, start); })) {
        continue;
      }
      settled_.push_back(start);
      const Held held(start, few_);
      if (!alone_ || held.beats(*alone_)) alone_ = held;
    }
  }

  // The grid that holds the most of the sample alone.
  std::optional<AffineGrid> alone() const {
    if (!alone_) return std::nullopt;
    return alone_->grid;
  }

  // The sample the grids are compared on.
  const std::vector<SurveyPoint>& few() const { return few_; }

 private:
  // The grids the starts settle on when refitted to the traces they hold: the grid of a group of
  // traces that lies on a grid of its own holds that group and no more, and stays where it is.
  std::vector<AffineGrid> group_starts() {
    std::vector<AffineGrid> starts;
    const auto start = [&](std::optional<AffineGrid> grid) {
      for (int step = 0; grid && step < kGroupSteps; ++step) {
        const auto next = least_squares_of(
            each_of(few_), [&](const SurveyPoint& point) { return grid->holds(point); });
        if (!next || *next == *grid) break;
        grid = next;
      }
      if (grid) starts.push_back(*grid);
    };
    start(least_squares_of(each_of(few_), [](const SurveyPoint&) { return true; }));
    for (int candidate = 0; candidate < kStarts; ++candidate) {
      start(grid_through_spread(few_, *random_));
    }
    return starts;
  }

  Random* random_;
  std::vector<SurveyPoint> few_;
  Corners corners_;
  std::vector<AffineGrid> settled_;
  std::optional<Held> alone_;
};

GridStep step_of(const AffineGrid& grid) {
  return {{grid.x[1], grid.y[1]}, {grid.x[2], grid.y[2]}};
}

// The grid and displaced copy of one step that hold the most of the few traces, searched from the
// step of the grid that holds the most alone and from the step pairs of traces on one line agree
// on.
DisplacedPair displaced_pair(const std::vector<SurveyPoint>& sample,
                             const std::vector<SurveyPoint>& few, const AffineGrid& alone) {
  DisplacedPairs pairs(few);
  std::vector<GridStep> starts{step_of(alone)};
  if (const auto along_lines = step_along_lines(sample)) starts.push_back(*along_lines);
  std::optional<DisplacedPair> best;
  for (const GridStep& start : starts) {
    const DisplacedPair pair = pairs.refined(start).second;
    if (!best || pair.beats(*best)) best = pair;
  }
  return *best;
}

// The least-squares grid of the live traces `grid` holds, or, with `square`, holds within their
// rounding squares; `grid` itself where they fix none.
AffineGrid refitted(const SurveyPoints& points, const AffineGrid& grid, bool square = false) {
  return least_squares_of([&](auto visit) { points.each_live(visit); },
                          [&](const SurveyPoint& point) {
                            return square ? within_rounding(grid, point) : grid.holds(point);
                          })
      .value_or(grid);
}

// A least-squares fit can leave traces whose rounding runs in step just beyond their precision;
// the minimax fit takes its place where it holds more: the minimax fit of the traces the
// least-squares fit holds, or of those and the ones it leaves within twice their precision,
// which a rounded regular survey's traces all are, but for those the other group's grid holds.
// It is taken only where it leaves every trace it was fitted to within the rounding of its
// coordinates: traces of another group near the fit would draw it toward themselves, which no
// rounding explains.
RobustGrid polished(const SurveyPoints& points, const AffineGrid& fit,
                    const std::optional<AffineGrid>& other) {
  constexpr double kNearMiss = 2;
  RobustGrid best{fit, 0};
  bool near_miss = false;
  points.each_live([&](const SurveyPoint& point) {
    const double r = reach(fit, point);
    best.held += r <= 1 ? 1 : 0;
    near_miss = near_miss || (r > 1 && r <= kNearMiss);
  });
  // Traces far beyond their precision stay beyond it under any fit of the others.
  if (!near_miss) return best;
  for (const double reach_limit : {1.0, kNearMiss}) {
    const auto fitted = [&](const SurveyPoint& point) {
      return reach(fit, point) <= reach_limit && !(other && other->holds(point));
    };
    const auto minimax = minimax_grid(points, fitted);
    if (!minimax) continue;
    std::uint64_t held = 0;
    bool rounded = true;
    points.each_live([&](const SurveyPoint& point) {
      held += minimax->holds(point) ? 1 : 0;
      rounded = rounded && (!fitted(point) || within_rounding(*minimax, point));
    });
    if (rounded && held > best.held) best = {*minimax, held};
  }
  return best;
}

// The root mean square distance, in units, of the traces `grid` holds from their nodes;
// infinite where it holds none.
double scatter_of_held(const std::vector<SurveyPoint>& sample, const AffineGrid& grid) {
  double sum = 0;
  std::size_t held = 0;
  for (const SurveyPoint& point : sample) {
    if (!grid.holds(point)) continue;
    const double d = grid.distance(point) / point.unit;
    sum += d * d;
    ++held;
  }
  if (held == 0) return std::numeric_limits<double>::infinity();
  return std::sqrt(sum / static_cast<double>(held));
}

// Whether the traces lie on one smooth surface of their lines, the quadratic one they lie nearest
// to, scattered about it no more than the rounding of their coordinates scatters them: as a bend's
// do, where no moved group does, which adds its step. The root mean square distance, in units, of
// a position rounded to whole units in X and in Y from where it was is the root of a sixth, each
// rounding adding a twelfth of a unit squared in each coordinate; a tenth more leaves room for the
// scatter of that mean over a few hundred traces. On unturned axes from a first node on a whole or
// half metre, the rounding falls alike along whole lines and scatters the traces less than at
// random: there the traces the grid holds show how much.
bool on_a_bend(const std::vector<SurveyPoint>& sample, const AffineGrid& grid) {
  static const double kRoundedOnce = 1.1 * std::sqrt(2.0 / 12.0);
  const auto scatter = scatter_about_quadratic(sample);
  return scatter && *scatter <= std::min(kRoundedOnce, 1.1 * scatter_of_held(sample, grid));
}

}  // namespace

std::optional<RobustGrid> robust_grid(const SurveyPoints& points) {
  if (points.live_count() < 3) return std::nullopt;
  Random random;
  const auto sample = sample_of(points, random, [](const SurveyPoint&) { return true; });
  GroupSearch search(sample, random);
  const auto alone = search.alone();
  if (!alone) return std::nullopt;
  RobustGrid fit = polished(points, refitted(points, *alone), std::nullopt);
  // One grid that leaves out no more than a few traces places the survey by itself.
  if (points.live_count() - fit.held <= few_of(points.live_count())) return fit;
  const DisplacedPair pair = displaced_pair(sample, search.few(), *alone);
  fit = polished(points, refitted(points, pair.first, true), pair.other);
  fit.bend = on_a_bend(sample, fit.grid);
  return fit;
}

}  // namespace kel_parsers::segy::detail
