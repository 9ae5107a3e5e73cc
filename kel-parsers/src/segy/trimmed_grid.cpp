// Least trimmed squares for a survey that no grid holds most traces of within their precision: a
// least-median start from a sample of the traces, concentration steps over the nearer half of
// them, then one least-squares refit of every trace up to the first gap in their reaches beyond
// that half, so that a survey's scatter or bend counts in full and a damaged group of fewer than
// half, which lies apart from the rest, counts not at all.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <vector>

#include "least_squares_grid.hpp"
#include "robust_grid.hpp"
#include "trace_sample.hpp"

namespace kel_parsers::segy::detail {
namespace {

// A gap in the traces' reaches: the next trace lies this many times farther than the one before.
// The nearer half of distances scattered at random in the plane lies within 1.18 of their standard
// deviation, and all but one in a hundred within 3.03: no gap as wide lies among them.
constexpr double kGap = 2.6;

// The reaches of a set of traces from a grid, and the reach its nearer half lies within.
class NearerHalf {
 public:
  // The sum of the squared reaches of the nearer half, which least trimmed squares lowers; the
  // largest of those reaches is `bound()` after.
  template <typename Each>
  double measure(const AffineGrid& grid, Each each) {
    reaches_.clear();
    each([&](const SurveyPoint& point) { reaches_.push_back(reach(grid, point)); });
    if (reaches_.empty()) return std::numeric_limits<double>::infinity();
    const std::size_t half = reaches_.size() / 2 + 1;
    const auto middle = reaches_.begin() + static_cast<std::ptrdiff_t>(half - 1);
    std::nth_element(reaches_.begin(), middle, reaches_.end());
    bound_ = *middle;
    double sum = 0;
    for (auto r = reaches_.begin(); r <= middle; ++r) sum += *r * *r;
    return std::isnan(sum) ? std::numeric_limits<double>::infinity() : sum;
  }
  double bound() const { return bound_; }

  // The largest reach before the first gap beyond the nearer half. Reaches within a few times the
  // coordinates' precision make no gap, however much nearer the traces before them lie.
  double before_gap() {
    if (reaches_.empty()) return bound_;
    const auto middle = reaches_.begin() + static_cast<std::ptrdiff_t>(reaches_.size() / 2);
    std::sort(middle, reaches_.end());
    double last = *middle;
    for (auto r = middle + 1; r != reaches_.end() && *r <= kGap * std::max(last, 1.0); ++r) {
      last = *r;
    }
    return last;
  }

 private:
  std::vector<double> reaches_;
  double bound_ = 0;
};

template <typename Each>
std::optional<AffineGrid> fit_within(const AffineGrid& grid, double bound, Each each) {
  LeastSquaresGrid sums;
  each([&](const SurveyPoint& point) {
    if (reach(grid, point) <= bound) sums.add(point);
  });
  return sums.solve();
}

// Concentration steps: each refits the nearer half, which never raises the sum of their squared
// reaches, until that sum stops falling.
template <typename Each>
AffineGrid concentrated(AffineGrid grid, Each each, NearerHalf& half) {
  double objective = half.measure(grid, each);
  for (int step = 0; step < kMaxSteps; ++step) {
    const auto next = fit_within(grid, half.bound(), each);
    if (!next) break;
    const double next_objective = half.measure(*next, each);
    if (!(next_objective < objective)) break;
    grid = *next;
    objective = next_objective;
  }
  return grid;
}

// The candidate whose nearer half of the sample lies nearest.
std::optional<AffineGrid> least_median(const std::vector<SurveyPoint>& sample, Random& random,
                                       NearerHalf& half) {
  const auto each = [&](auto visit) {
    for (const SurveyPoint& point : sample) visit(point);
  };
  std::optional<AffineGrid> best;
  double best_median = std::numeric_limits<double>::infinity();
  const auto consider = [&](const std::optional<AffineGrid>& grid) {
    if (!grid) return;
    half.measure(*grid, each);
    if (half.bound() < best_median) {
      best_median = half.bound();
      best = grid;
    }
  };
  LeastSquaresGrid all;
  for (const SurveyPoint& point : sample) all.add(point);
  consider(all.solve());
  for (int candidate = 0; candidate < kCandidates; ++candidate) {
    consider(grid_through_spread(sample, random));
  }
  return best;
}

}  // namespace

std::optional<TrimmedFit> trimmed_grid(const SurveyPoints& points,
                                       const std::function<bool(const SurveyPoint&)>& include) {
  Random random;
  const auto sample = sample_of(points, random, include);
  if (sample.size() < 3) return std::nullopt;
  NearerHalf half;
  const auto start = least_median(sample, random, half);
  if (!start) return std::nullopt;
  const auto in_sample = [&](auto visit) {
    for (const SurveyPoint& point : sample) visit(point);
  };
  const auto included = [&](auto visit) {
    points.each_live([&](const SurveyPoint& point) {
      if (include(point)) visit(point);
    });
  };
  AffineGrid grid = concentrated(concentrated(*start, in_sample, half), included, half);
  half.measure(grid, included);
  const double kept = half.before_gap();
  const auto refit = fit_within(grid, kept, included);
  return TrimmedFit{grid, kept, refit.value_or(grid)};
}

}  // namespace kel_parsers::segy::detail
