// What the high-breakdown fits share: a sample of the traces drawn the same way on every run,
// grids through three of them, and a trace's distance from its node in its own tolerances.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "linear3.hpp"
#include "survey_points.hpp"

namespace kel_parsers::segy::detail {

// A sample this large holds a group of more than half of the traces as more than half of its
// own but for a fraction of a percent; smaller surveys are taken whole.
inline constexpr std::size_t kSampleSize = 16384;
// Grids through three sampled traces: with half of the traces off, one in eight such grids
// rests on three sound traces, and the chance that none of these does is below 1e-7.
inline constexpr int kCandidates = 128;
// Refitting converges in a few steps; this bounds a set that keeps changing.
inline constexpr int kMaxSteps = 30;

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

// A uniform sample of `size` of the traces `each` visits, in one pass (reservoir sampling).
template <typename Each>
std::vector<SurveyPoint> reservoir(Each each, std::size_t size, Random& random) {
  std::vector<SurveyPoint> sample;
  std::uint64_t seen = 0;
  each([&](const SurveyPoint& point) {
    ++seen;
    if (sample.size() < size) {
      sample.push_back(point);
    } else if (const std::uint64_t slot = random.below(seen); slot < size) {
      sample[static_cast<std::size_t>(slot)] = point;
    }
  });
  return sample;
}

// Visits every trace of a set, as the fits visit the live traces of a survey.
inline auto each_of(const std::vector<SurveyPoint>& traces) {
  return [&traces](auto visit) {
    for (const SurveyPoint& point : traces) visit(point);
  };
}

// A uniform sample of at most `size` of a set of traces.
inline std::vector<SurveyPoint> sample_of(const std::vector<SurveyPoint>& traces, std::size_t size,
                                          Random& random) {
  return reservoir(each_of(traces), size, random);
}

// A uniform sample of the live traces that `include` accepts.
inline std::vector<SurveyPoint> sample_of(const SurveyPoints& points, Random& random,
                                          const std::function<bool(const SurveyPoint&)>& include) {
  return reservoir(
      [&](auto visit) {
        points.each_live([&](const SurveyPoint& point) {
          if (include(point)) visit(point);
        });
      },
      kSampleSize, random);
}

inline const SurveyPoint& pick(const std::vector<SurveyPoint>& sample, Random& random) {
  return sample[static_cast<std::size_t>(random.below(sample.size()))];
}

// The grid through three traces; none when their lines share one straight line.
inline std::optional<AffineGrid> grid_through(const SurveyPoint& a, const SurveyPoint& b,
                                              const SurveyPoint& c) {
  const Rows3 rows{Vec3d{1, a.xline, a.inline_no}, Vec3d{1, b.xline, b.inline_no},
                   Vec3d{1, c.xline, c.inline_no}};
  const auto x = solve_rows(rows, {a.at[0], b.at[0], c.at[0]});
  const auto y = solve_rows(rows, {a.at[1], b.at[1], c.at[1]});
  if (!x || !y) return std::nullopt;
  return AffineGrid{*x, *y};
}

// The grid through the three of a few sampled traces that lie farthest apart in lines: a grid
// through traces a few lines apart carries their coordinates' rounding, multiplied, across the
// survey, and holds the traces of its own group only near them.
inline std::optional<AffineGrid> grid_through_spread(const std::vector<SurveyPoint>& sample,
                                                     Random& random) {
  constexpr int kDraws = 4;
  double widest = 0;
  std::optional<AffineGrid> grid;
  for (int draw = 0; draw < kDraws; ++draw) {
    const SurveyPoint& a = pick(sample, random);
    const SurveyPoint& b = pick(sample, random);
    const SurveyPoint& c = pick(sample, random);
    const double area = std::abs((b.xline - a.xline) * (c.inline_no - a.inline_no) -
                                 (c.xline - a.xline) * (b.inline_no - a.inline_no));
    if (area > widest) {
      widest = area;
      grid = grid_through(a, b, c);
    }
  }
  return grid;
}

// A trace's distance from its node in its own tolerances: 1 at the edge of its precision.
inline double reach(const AffineGrid& grid, const SurveyPoint& point) {
  return grid.distance(point) / point.tolerance;
}

}  // namespace kel_parsers::segy::detail
