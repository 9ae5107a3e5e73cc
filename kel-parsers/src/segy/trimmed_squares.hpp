// Least trimmed squares, as both grid fits use it: how a grid holds a set of traces (how many lie
// within their precision of their nodes, and how near the nearer half of them and one more lie),
// the concentration step that brings that half nearer, and the search from grids through three
// traces of a sample.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "least_squares_grid.hpp"
#include "survey_points.hpp"
#include "trace_sample.hpp"

namespace kel_parsers::segy::detail {

// How near a grid lies to a set of traces: `trimmed` is the sum of the squared reaches of the
// nearest half and one, which least trimmed squares lowers, and `bound` the largest of those
// reaches.
struct TrimmedScore {
  double trimmed = std::numeric_limits<double>::infinity();
  double bound = std::numeric_limits<double>::infinity();
};

struct ScoredGrid {
  AffineGrid grid;
  TrimmedScore score;
};

// Whether the first scored grid is the better one: the grid that the nearer half lies nearest to.
inline bool nearer(const TrimmedScore& a, const TrimmedScore& b) {
  return a.trimmed < b.trimmed;
}

// A gap in the traces' reaches: the next trace lies this many times farther than the one before.
// The nearer half of distances scattered at random in the plane lies within 1.18 of their standard
// deviation, and all but one in a hundred within 3.03: no gap as wide lies among them.
inline constexpr double kGap = 2.6;

// The reaches of a set of traces from a grid, kept for the gap that follows the nearer half.
class NearerHalf {
 public:
  template <typename Each>
  TrimmedScore measure(const AffineGrid& grid, Each each) {
    reaches_.clear();
    TrimmedScore score;
    each([&](const SurveyPoint& point) { reaches_.push_back(reach(grid, point)); });
    if (reaches_.empty()) return score;
    const auto middle = reaches_.begin() + static_cast<std::ptrdiff_t>(reaches_.size() / 2);
    std::nth_element(reaches_.begin(), middle, reaches_.end());
    score.bound = *middle;
    double sum = 0;
    for (auto r = reaches_.begin(); r <= middle; ++r) sum += *r * *r;
    if (!std::isnan(sum)) score.trimmed = sum;
    return score;
  }

  // The largest reach of the last grid measured before the first gap beyond the nearer half: the
  // next trace lies `gap` times farther than the one before. Reaches within a few times the
  // coordinates' precision make no gap, however much nearer the traces before them lie.
  double before_gap(double gap) {
    if (reaches_.empty()) return 0;
    const auto middle = reaches_.begin() + static_cast<std::ptrdiff_t>(reaches_.size() / 2);
    std::sort(middle, reaches_.end());
    double last = *middle;
    for (auto r = middle + 1; r != reaches_.end() && *r <= gap * std::max(last, 1.0); ++r) {
      last = *r;
    }
    return last;
  }

 private:
  std::vector<double> reaches_;
};

// The least-squares grid of the traces within `bound` reaches of `grid`.
template <typename Each>
std::optional<AffineGrid> fit_within(const AffineGrid& grid, double bound, Each each) {
  return least_squares_of(each,
                          [&](const SurveyPoint& point) { return reach(grid, point) <= bound; });
}

// Concentration steps from `from`: each refits the nearer half, which never raises the sum of
// their squared reaches, at most `steps` of them and until that sum stops falling. The nearest grid
// met on the way.
template <typename Each>
ScoredGrid concentrated(ScoredGrid from, Each each, NearerHalf& half, int steps) {
  ScoredGrid best = from;
  for (int step = 0; step < steps; ++step) {
    const auto next = fit_within(from.grid, from.score.bound, each);
    if (!next) break;
    const ScoredGrid after{*next, half.measure(*next, each)};
    if (nearer(after.score, best.score)) best = after;
    if (!(after.score.trimmed < from.score.trimmed)) break;
    from = after;
  }
  return best;
}

// How widely a search looks: grids through three traces besides the least-squares grid, how
// many of the best starts it carries on, and for how many concentration steps at most.
struct SearchWidth {
  int starts = kCandidates;
  std::size_t kept = 4;
  int steps = kMaxSteps;
};

// Least trimmed squares over `traces`: the starts compared on a sample of at most a thousand of
// them, the best few stepped on over all of them until they settle. The nearest grid met; none
// when the traces fix none.
std::optional<ScoredGrid> trimmed_search(const std::vector<SurveyPoint>& traces, Random& random,
                                         NearerHalf& half, SearchWidth width = {});

}  // namespace kel_parsers::segy::detail
