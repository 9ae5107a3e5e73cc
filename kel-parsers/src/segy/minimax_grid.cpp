// The discrete minimax (Chebyshev) fit of one coordinate: the minimax fit of a few traces, solved
// as the small linear program it is, each round taking in the trace that fit leaves farthest,
// until no trace lies farther than the level of the traces taken in. No fit does better on all the
// traces than on some few of them, and a fit of few traces stays exact where many traces' errors
// tie, as a survey's rounding makes them, where exchanging one trace of four at a time can cycle.
#include "minimax_grid.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "linear3.hpp"
#include "trace_sample.hpp"

namespace kel_parsers::segy::detail {
namespace {

using Vec = Vec3d;

// More rounds than a survey needs: over 4,800 drawn surveys, none took in more than twelve traces
// beyond the first four. Each costs a pass over the traces and a fit of the traces taken in,
// which grows with the cube of their count.
constexpr int kMaxRounds = 24;
// Errors this near, in units (give or take this share of larger ones), are one level to the
// arithmetic of a fit: a trace no farther than the level by this much is held at it.
constexpr double kLevelled = 1e-7;
// Traces of a grid share straight lines, and three of them on one line fix no fit of their
// own, so that ties among a few traces' fits multiply. Moving each trace's lines by this share of
// their size, differently for each pair of lines, puts no three on one line: ten thousand times
// the rounding of the lines' arithmetic, and a grid that moves by a ten-millionth of a line step
// across a hundred thousand lines, far less than the margin of the traces' tolerance.
constexpr double kLineJitter = 1e-12;

// A trace's equation, weighed by its coordinate unit: (1, crossline, inline) · c = value.
struct Row {
  Vec basis{};
  double value = 0;
};

// A number in [-1, 1) of the trace's lines alone, the same on every run (splitmix64).
double jitter(double xline, double inline_no, std::uint64_t salt) {
  std::uint64_t z =
      (static_cast<std::uint64_t>(static_cast<std::int64_t>(xline)) * 0x9E3779B97F4A7C15ULL) ^
      (static_cast<std::uint64_t>(static_cast<std::int64_t>(inline_no)) + salt);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  z ^= z >> 31;
  return static_cast<double>(z >> 11) * 0x1.0p-52 - 1.0;
}

Row row_of(const SurveyPoint& point, std::size_t axis) {
  const double w = 1.0 / point.unit;
  const double size = 1 + std::abs(point.xline) + std::abs(point.inline_no);
  const double xline = point.xline + kLineJitter * size * jitter(point.xline, point.inline_no, 1);
  const double inline_no =
      point.inline_no + kLineJitter * size * jitter(point.xline, point.inline_no, 2);
  return {{w, w * xline, w * inline_no}, w * point.at[axis]};
}

// A fit and the largest error it leaves.
struct Levelled {
  Vec fit{};
  double level = 0;
};

// The minimax fit of a few traces, as the linear program it is: among the fits at which four of
// the traces' errors are equal in size, each with its own sign, the lowest that leaves none of
// them farther; the program's best is always one of them. With `with`, only the fits with that
// trace among the four: where it lies beyond the best fit of the others, it holds the new best.
std::optional<Levelled> minimax_of(const std::vector<Row>& rows, const Row* with) {
  std::vector<Levelled> candidates;
  const std::size_t n = rows.size();
  const auto from_three = [&](std::size_t a, std::size_t b, std::size_t c, auto each_fourth) {
    const Rows3 three{rows[a].basis, rows[b].basis, rows[c].basis};
    const auto by_value = solve_rows(three, {rows[a].value, rows[b].value, rows[c].value});
    if (!by_value) return;
    for (const double sb : {1.0, -1.0}) {
      for (const double sc : {1.0, -1.0}) {
        // c = by_value - level * by_sign solves the three at that level.
        const auto by_sign = solve_rows(three, {1.0, sb, sc});
        if (!by_sign) continue;
        each_fourth([&](const Row& fourth) {
          for (const double sd : {1.0, -1.0}) {
            const double level =
                (fourth.value - dot(fourth.basis, *by_value)) / (sd - dot(fourth.basis, *by_sign));
            if (!std::isfinite(level)) continue;
            Vec fit{};
            for (std::size_t k = 0; k < 3; ++k) fit[k] = (*by_value)[k] - level * (*by_sign)[k];
            candidates.push_back({fit, std::abs(level)});
          }
        });
      }
    }
  };
  for (std::size_t a = 0; a < n; ++a) {
    for (std::size_t b = a + 1; b < n; ++b) {
      for (std::size_t c = b + 1; c < n; ++c) {
        from_three(a, b, c, [&](auto use) {
          if (with != nullptr) {
            use(*with);
            return;
          }
          for (std::size_t d = c + 1; d < n; ++d) use(rows[d]);
        });
      }
    }
  }
  std::ranges::sort(candidates, {}, &Levelled::level);
  const auto holds_all = [&](const Levelled& candidate) {
    const auto within = [&](const Row& row) {
      return std::abs(row.value - dot(row.basis, candidate.fit)) <=
             candidate.level + kLevelled * (1 + candidate.level);
    };
    return std::ranges::all_of(rows, within) && (with == nullptr || within(*with));
  };
  const auto best = std::ranges::find_if(candidates, holds_all);
  if (best == candidates.end()) return std::nullopt;
  return *best;
}

// `Each` visits the traces a fit may take in, as `each_of` does.
template <typename Each>
class AxisFit {
 public:
  AxisFit(Each each, const std::function<bool(const SurveyPoint&)>& include, std::size_t axis)
      : each_(each), include_(&include), axis_(axis) {}

  std::optional<Vec> solve() {
    std::vector<Row> met = first_reference();
    if (met.size() < 4) return std::nullopt;
    auto best = minimax_of(met, nullptr);
    if (!best) return std::nullopt;
    for (int round = 0; round < kMaxRounds; ++round) {
      Row farthest;
      const double error = farthest_from(best->fit, farthest);
      if (error <= best->level + kLevelled * (1 + best->level)) break;
      auto raised = minimax_of(met, &farthest);
      met.push_back(farthest);
      if (!raised) break;
      best = raised;
    }
    return best->fit;
  }

 private:
  template <typename Visit>
  void each_included(Visit visit) const {
    each_([&](const SurveyPoint& point) {
      if ((*include_)(point)) visit(point);
    });
  }

  // The traces at the ends of the survey's two diagonals: on a survey of any extent, four
  // traces no three of which share a straight line.
  std::vector<Row> first_reference() const {
    std::array<std::optional<SurveyPoint>, 4> ends;
    const auto take = [](std::optional<SurveyPoint>& end, const SurveyPoint& point, auto key) {
      if (!end || key(point) > key(*end)) end = point;
    };
    each_included([&](const SurveyPoint& point) {
      take(ends[0], point, [](const SurveyPoint& p) { return p.xline + p.inline_no; });
      take(ends[1], point, [](const SurveyPoint& p) { return -p.xline - p.inline_no; });
      take(ends[2], point, [](const SurveyPoint& p) { return p.xline - p.inline_no; });
      take(ends[3], point, [](const SurveyPoint& p) { return p.inline_no - p.xline; });
    });
    std::vector<Row> rows;
    for (const auto& end : ends) {
      if (end) rows.push_back(row_of(*end, axis_));
    }
    return rows;
  }

  // The largest weighted error of `c` over the included traces, and the trace that has it.
  double farthest_from(const Vec& c, Row& farthest) const {
    double error = -1;
    each_included([&](const SurveyPoint& point) {
      const Row row = row_of(point, axis_);
      const double e = std::abs(row.value - dot(row.basis, c));
      if (e > error || std::isnan(e)) {
        error = std::isnan(e) ? std::numeric_limits<double>::infinity() : e;
        farthest = row;
      }
    });
    return error;
  }

  Each each_;
  const std::function<bool(const SurveyPoint&)>* include_;
  std::size_t axis_;
};

template <typename Each>
std::optional<AffineGrid> minimax_of_each(Each each,
                                          const std::function<bool(const SurveyPoint&)>& include) {
  const auto x = AxisFit(each, include, 0).solve();
  if (!x) return std::nullopt;
  const auto y = AxisFit(each, include, 1).solve();
  if (!y) return std::nullopt;
  return AffineGrid{*x, *y};
}

}  // namespace

std::optional<AffineGrid> minimax_grid(const SurveyPoints& points,
                                       const std::function<bool(const SurveyPoint&)>& include) {
  return minimax_of_each([&](auto visit) { points.each_live(visit); }, include);
}

std::optional<AffineGrid> minimax_grid(const std::vector<SurveyPoint>& traces,
                                       const std::function<bool(const SurveyPoint&)>& include) {
  return minimax_of_each(each_of(traces), include);
}

}  // namespace kel_parsers::segy::detail
