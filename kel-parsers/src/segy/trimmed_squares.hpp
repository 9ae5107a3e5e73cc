// Least trimmed squares, as both grid fits use it: how a grid holds a set of traces (how many lie
// within their precision of their nodes, and how near the nearer half of them and one more lie),
// the concentration step that brings that half nearer, and the search from grids through three
// traces of a sample.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

#include "least_squares_grid.hpp"
#include "survey_points.hpp"
#include "trace_sample.hpp"

namespace kel_parsers::segy::detail {

// How a grid holds a set of traces. Every trace within its precision of its node counts fully,
// however its rounding falls; `trimmed` is the sum of the squared reaches of the nearest half and
// one, which least trimmed squares lowers, and `bound` the largest of those reaches.
struct TrimmedScore {
  std::uint64_t measured = 0;
  std::uint64_t held = 0;
  double trimmed = std::numeric_limits<double>::infinity();
  double bound = std::numeric_limits<double>::infinity();

  bool holds_most() const { return 2 * held > measured; }
};

struct ScoredGrid {
  AffineGrid grid;
  TrimmedScore score;
};

// Whether the first scored grid is the better one.
using Better = std::function<bool(const TrimmedScore&, const TrimmedScore&)>;

// The trimmed sum alone decides: the grid that the nearer half lies nearest to.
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
    each([&](const SurveyPoint& point) {
      const double r = reach(grid, point);
      reaches_.push_back(r);
      score.held += r <= 1 ? 1 : 0;
    });
    score.measured = reaches_.size();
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
// their squared reaches, at most `steps` of them and until that sum stops falling. The best grid
// met on the way, as `better` judges.
template <typename Each>
ScoredGrid concentrated(ScoredGrid from, Each each, NearerHalf& half, const Better& better,
                        int steps) {
  ScoredGrid best = from;
  for (int step = 0; step < steps; ++step) {
    const auto next = fit_within(from.grid, from.score.bound, each);
    if (!next) break;
    const ScoredGrid after{*next, half.measure(*next, each)};
    if (better(after.score, best.score)) best = after;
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
// them, the best few stepped on over all of them until they settle. The best grid met, as
// `better` judges; none when the traces fix none.
std::optional<ScoredGrid> trimmed_search(const std::vector<SurveyPoint>& traces, Random& random,
                                         NearerHalf& half, const Better& better,
                                         SearchWidth width = {});

}  // namespace kel_parsers::segy::detail
