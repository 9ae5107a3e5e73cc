// The high-breakdown grid fit: least median of the traces' distances over candidate grids through
// three sampled traces, concentration steps on the nearer half of the sample, then steps over
// every live trace that refit those within their coordinates' precision, and a minimax polish
// where a least-squares fit leaves some of them beyond it.
#include "robust_grid.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <numeric>
#include <vector>

#include "least_squares_grid.hpp"
#include "linear3.hpp"
#include "minimax_grid.hpp"

namespace kel_parsers::segy::detail {
namespace {

// A sample this large holds a group of more than half of the traces as more than half of its
// own but for a fraction of a percent; smaller surveys are taken whole.
constexpr std::size_t kSampleSize = 16384;
// Grids through three sampled traces: with half of the traces off, one in eight such grids
// rests on three sound traces, and the chance that none of these does is below 1e-7.
constexpr int kCandidates = 128;
// Concentration and refitting converge in a few steps; these bound a set that keeps changing.
constexpr int kMaxSteps = 30;

// The same sample and candidates on every run, so an import places a file the same way each
// time (splitmix64).
class Random {
 public:
  std::uint64_t below(std::uint64_t n) {
    state_ += 0x9E3779B97F4A7C15ULL;
    std::uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return (z ^ (z >> 31)) % n;
  }

 private:
  std::uint64_t state_ = 0x5E6D1A7E5EED0001ULL;
};

// A uniform sample of the live traces, in one pass (reservoir sampling).
std::vector<SurveyPoint> sample_of(const SurveyPoints& points, Random& random) {
  std::vector<SurveyPoint> sample;
  sample.reserve(static_cast<std::size_t>(
      std::min<std::uint64_t>(points.live_count(), std::uint64_t{kSampleSize})));
  std::uint64_t seen = 0;
  points.each_live([&](const SurveyPoint& point) {
    ++seen;
    if (sample.size() < kSampleSize) {
      sample.push_back(point);
    } else if (const std::uint64_t slot = random.below(seen); slot < kSampleSize) {
      sample[static_cast<std::size_t>(slot)] = point;
    }
  });
  return sample;
}

// The grid through three traces; none when their lines share one straight line.
std::optional<AffineGrid> grid_through(const SurveyPoint& a, const SurveyPoint& b,
                                       const SurveyPoint& c) {
  const Rows3 rows{Vec3d{1, a.xline, a.inline_no}, Vec3d{1, b.xline, b.inline_no},
                   Vec3d{1, c.xline, c.inline_no}};
  const auto x = solve_rows(rows, {a.at[0], b.at[0], c.at[0]});
  const auto y = solve_rows(rows, {a.at[1], b.at[1], c.at[1]});
  if (!x || !y) return std::nullopt;
  return AffineGrid{*x, *y};
}

// A trace's distance from its node in its own tolerances: 1 at the edge of its precision.
double reach(const AffineGrid& grid, const SurveyPoint& point) {
  return grid.distance(point) / point.tolerance;
}

class SampleFit {
 public:
  explicit SampleFit(std::vector<SurveyPoint> sample)
      : sample_(std::move(sample)), half_(sample_.size() / 2 + 1), order_(sample_.size()) {}

  // The candidate whose median reach over the sample is the smallest.
  std::optional<AffineGrid> least_median(Random& random) {
    std::optional<AffineGrid> best;
    double best_median = std::numeric_limits<double>::infinity();
    const auto consider = [&](const std::optional<AffineGrid>& grid) {
      if (!grid) return;
      const double median = median_reach(*grid);
      if (median < best_median) {
        best_median = median;
        best = grid;
      }
    };
    LeastSquaresGrid all;
    for (const SurveyPoint& point : sample_) all.add(point);
    consider(all.solve());
    for (int candidate = 0; candidate < kCandidates; ++candidate) {
      consider(grid_through(pick(random), pick(random), pick(random)));
    }
    return best;
  }

  // Least trimmed squares over the nearer half: each step refits the half that lies nearest the
  // grid, which never raises the sum of their squared reaches, until that sum stops falling.
  AffineGrid concentrated(AffineGrid grid) {
    double objective = nearest_half(grid);
    for (int step = 0; step < kMaxSteps; ++step) {
      LeastSquaresGrid sums;
      for (std::size_t k = 0; k < half_; ++k) sums.add(sample_[order_[k]]);
      const auto next = sums.solve();
      if (!next) break;
      const double next_objective = nearest_half(*next);
      if (!(next_objective < objective)) break;
      grid = *next;
      objective = next_objective;
    }
    return grid;
  }

 private:
  const SurveyPoint& pick(Random& random) const {
    return sample_[static_cast<std::size_t>(random.below(sample_.size()))];
  }

  void measure(const AffineGrid& grid) {
    reaches_.resize(sample_.size());
    for (std::size_t k = 0; k < sample_.size(); ++k) reaches_[k] = reach(grid, sample_[k]);
  }

  // The reach that the nearer half of the sample lies within.
  double median_reach(const AffineGrid& grid) {
    measure(grid);
    const auto middle = reaches_.begin() + static_cast<std::ptrdiff_t>(half_ - 1);
    std::nth_element(reaches_.begin(), middle, reaches_.end());
    return *middle;
  }

  // Orders the nearer half of the sample first: the sum of their squared reaches.
  double nearest_half(const AffineGrid& grid) {
    measure(grid);
    std::iota(order_.begin(), order_.end(), std::size_t{0});
    const auto nearer = [&](std::size_t a, std::size_t b) { return reaches_[a] < reaches_[b]; };
    std::nth_element(order_.begin(), order_.begin() + static_cast<std::ptrdiff_t>(half_ - 1),
                     order_.end(), nearer);
    double sum = 0;
    for (std::size_t k = 0; k < half_; ++k) sum += reaches_[order_[k]] * reaches_[order_[k]];
    return sum;
  }

  std::vector<SurveyPoint> sample_;
  std::size_t half_;
  std::vector<std::size_t> order_;
  std::vector<double> reaches_;
};

// Refits every live trace within its precision of the grid until that set stops changing.
AffineGrid trimmed(const SurveyPoints& points, AffineGrid grid) {
  for (int step = 0; step < kMaxSteps; ++step) {
    LeastSquaresGrid sums;
    points.each_live([&](const SurveyPoint& point) {
      if (grid.holds(point)) sums.add(point);
    });
    const auto next = sums.solve();
    if (!next || *next == grid) break;
    grid = *next;
  }
  return grid;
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
AffineGrid polished(const SurveyPoints& points, const AffineGrid& grid) {
  constexpr double kNearMiss = 2;
  std::uint64_t held = 0;
  bool near_miss = false;
  points.each_live([&](const SurveyPoint& point) {
    const double r = reach(grid, point);
    held += r <= 1 ? 1 : 0;
    near_miss = near_miss || (r > 1 && r <= kNearMiss);
  });
  // Traces far beyond their precision stay beyond it under any fit of the others.
  if (!near_miss) return grid;
  AffineGrid best = grid;
  for (const double reach_limit : {1.0, kNearMiss}) {
    const auto minimax = minimax_grid(
        points, [&](const SurveyPoint& point) { return reach(grid, point) <= reach_limit; });
    if (!minimax) continue;
    if (const std::uint64_t h = held_by(points, *minimax); h > held) {
      held = h;
      best = *minimax;
    }
  }
  return best;
}

}  // namespace

std::optional<AffineGrid> robust_grid(const SurveyPoints& points) {
  if (points.live_count() < 3) return std::nullopt;
  Random random;
  SampleFit sample(sample_of(points, random));
  const auto start = sample.least_median(random);
  if (!start) return std::nullopt;
  return polished(points, trimmed(points, sample.concentrated(*start)));
}

}  // namespace kel_parsers::segy::detail
