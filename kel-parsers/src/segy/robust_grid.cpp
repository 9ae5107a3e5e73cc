// The grid that holds the most traces: candidate grids through three sampled traces and the
// least-squares grid of the sample, each refitted to the sampled traces it holds within their
// precision; the best of them refitted to every live trace it holds until it holds no more, and a
// minimax polish where a least-squares fit leaves some of them just beyond their precision.
#include "robust_grid.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "least_squares_grid.hpp"
#include "minimax_grid.hpp"
#include "trace_sample.hpp"

namespace kel_parsers::segy::detail {
namespace {

// Refits of each candidate on the sample: grids through three traces spread across the survey
// reach the group they lie in within two or three.
constexpr int kCandidateSteps = 3;
// How a grid holds a set of traces: the traces within their precision of their nodes, each
// counting by how near its node it lies, 1 at the node and nothing at the edge of its precision
// (1 - reach squared). A bare count is beaten by grids tilted between the sound traces and a
// damaged group: where a block of the inlines lies 3 m off, a grid whose nodes run from the
// block's at one end of the survey to the sound traces' at the other holds a band of each, more
// traces than the sound grid alone (589 against 496 of 961 with 48 % off, on a survey written
// exactly in whole metres; 510 against 496 with its coordinates rounded), but all of them toward
// the edge of their precision, where the sound grid leaves its own spread over it. Refitting the
// traces held by least squares lowers the sum of their squared reaches, so each refit holds at
// least as much until the set settles.
struct Hold {
  std::uint64_t held = 0;
  double weight = 0;
};

bool beats(const Hold& a, const Hold& b) {
  return a.weight > b.weight;
}

struct Held {
  AffineGrid grid;
  Hold hold;
};

// How `grid` holds the traces `each` visits, and the least-squares grid of those it holds.
template <typename Each>
std::pair<Hold, std::optional<AffineGrid>> hold_and_refit(const AffineGrid& grid, Each each) {
  Hold hold;
  LeastSquaresGrid sums;
  each([&](const SurveyPoint& point) {
    const double r = reach(grid, point);
    if (!(r <= 1)) return;
    ++hold.held;
    hold.weight += 1 - r * r;
    sums.add(point);
  });
  return {hold, sums.solve()};
}

// Refits the grid to the traces it holds while that holds more of them, or as many nearer: the
// best grid met on the way.
template <typename Each>
Held refined(const AffineGrid& grid, Each each, int steps = kMaxSteps) {
  auto [hold, next] = hold_and_refit(grid, each);
  Held best{grid, hold};
  for (int step = 0; step < steps && next && !(*next == best.grid); ++step) {
    auto [next_hold, after] = hold_and_refit(*next, each);
    if (!beats(next_hold, best.hold)) break;
    best = {*next, next_hold};
    next = after;
  }
  return best;
}

// The grid that holds the most of the sample.
std::optional<AffineGrid> best_of_sample(const std::vector<SurveyPoint>& sample, Random& random) {
  const auto each = [&](auto visit) {
    for (const SurveyPoint& point : sample) visit(point);
  };
  std::optional<Held> best;
  const auto consider = [&](const std::optional<AffineGrid>& grid) {
    if (!grid) return;
    const Held refit = refined(*grid, each, kCandidateSteps);
    if (!best || beats(refit.hold, best->hold)) best = refit;
  };
  LeastSquaresGrid all;
  for (const SurveyPoint& point : sample) all.add(point);
  consider(all.solve());
  for (int candidate = 0; candidate < kCandidates; ++candidate) {
    consider(grid_through_spread(sample, random));
  }
  if (!best) return std::nullopt;
  return best->grid;
}

std::uint64_t held_by(const SurveyPoints& points, const AffineGrid& grid) {
  std::uint64_t held = 0;
  points.each_live([&](const SurveyPoint& point) { held += grid.holds(point) ? 1 : 0; });
  return held;
}

// A least-squares fit can leave traces whose rounding runs in step just beyond their precision;
// the minimax fit takes its place where it holds more: the minimax fit of the traces the
// least-squares fit holds, or of those and the ones it leaves within twice their precision,
// which a rounded regular survey's traces all are.
RobustGrid polished(const SurveyPoints& points, const Held& fit) {
  constexpr double kNearMiss = 2;
  bool near_miss = false;
  points.each_live([&](const SurveyPoint& point) {
    const double r = reach(fit.grid, point);
    near_miss = near_miss || (r > 1 && r <= kNearMiss);
  });
  // Traces far beyond their precision stay beyond it under any fit of the others.
  RobustGrid best{fit.grid, fit.hold.held};
  if (!near_miss) return best;
  for (const double reach_limit : {1.0, kNearMiss}) {
    const auto minimax = minimax_grid(
        points, [&](const SurveyPoint& point) { return reach(fit.grid, point) <= reach_limit; });
    if (!minimax) continue;
    if (const std::uint64_t h = held_by(points, *minimax); h > best.held) best = {*minimax, h};
  }
  return best;
}

}  // namespace

std::optional<RobustGrid> robust_grid(const SurveyPoints& points) {
  if (points.live_count() < 3) return std::nullopt;
  Random random;
  const auto sample = sample_of(points, random, [](const SurveyPoint&) { return true; });
  const auto start = best_of_sample(sample, random);
  if (!start) return std::nullopt;
  const auto each = [&](auto visit) { points.each_live(visit); };
  return polished(points, refined(*start, each));
}

}  // namespace kel_parsers::segy::detail
