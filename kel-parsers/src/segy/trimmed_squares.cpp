// The search of least trimmed squares: many cheap starts, few of them carried to the end.
#include "trimmed_squares.hpp"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace kel_parsers::segy::detail {
namespace {

// Concentration steps a start takes before the starts are compared: two of them tell a start
// that rests on one group of traces from one that lies between groups.
constexpr int kStartSteps = 2;
// The traces the starts are compared on: enough to tell groups of traces apart, few enough that
// a hundred starts cost less than settling the best few on every trace.
constexpr std::size_t kStartSample = 1024;

// The starts of a search over `traces`: their least-squares grid and grids through three of
// them, each brought nearer by a few concentration steps.
std::vector<ScoredGrid> trimmed_starts(const std::vector<SurveyPoint>& traces, int starts,
                                       Random& random, NearerHalf& half) {
  std::vector<ScoredGrid> scored;
  if (traces.size() < 3) return scored;
  const auto each = each_of(traces);
  const auto start = [&](const std::optional<AffineGrid>& grid) {
    if (!grid) return;
    scored.push_back(concentrated({*grid, half.measure(*grid, each)}, each, half, kStartSteps));
  };
  start(least_squares_of(each, [](const SurveyPoint&) { return true; }));
  for (int candidate = 0; candidate < starts; ++candidate) {
    start(grid_through_spread(traces, random));
  }
  return scored;
}

// Steps `start` on over `traces` until its nearer half lies no nearer, at most `steps` times.
ScoredGrid settled(const AffineGrid& start, const std::vector<SurveyPoint>& traces,
                   NearerHalf& half, int steps) {
  const auto each = each_of(traces);
  return concentrated({start, half.measure(start, each)}, each, half, steps);
}

}  // namespace

std::optional<ScoredGrid> trimmed_search(const std::vector<SurveyPoint>& traces, Random& random,
                                         NearerHalf& half, SearchWidth width) {
  if (traces.size() < 3) return std::nullopt;
  std::vector<ScoredGrid> starts =
      trimmed_starts(sample_of(traces, kStartSample, random), width.starts, random, half);
  if (starts.empty()) return std::nullopt;
  // Stable, so that among equals the earlier start wins on every run.
  std::stable_sort(starts.begin(), starts.end(), [&](const ScoredGrid& a, const ScoredGrid& b) {
    return nearer(a.score, b.score);
  });
  starts.resize(std::min(starts.size(), width.kept));
  std::optional<ScoredGrid> best;
  for (const ScoredGrid& kept : starts) {
    const ScoredGrid grid = settled(kept.grid, traces, half, width.steps);
    if (!best || nearer(grid.score, best->score)) best = grid;
  }
  return best;
}

}  // namespace kel_parsers::segy::detail
