// The discrete minimax (Chebyshev) fit of one coordinate by the exchange algorithm: a reference
// of four traces on which the fit's error levels out with alternating signs bounds the best
// possible error from below; the trace the reference's fit leaves farthest replaces one of the
// four, which raises that bound, until no trace lies farther than it.
#include "minimax_grid.hpp"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "linear3.hpp"

namespace kel_parsers::segy::detail {
namespace {

using Vec = Vec3d;

// More exchanges than a survey ever needs; each costs a pass over the traces.
constexpr int kMaxExchanges = 64;
// Where the farthest trace lies no farther than the reference's level by this share, the fit is
// the best one, give or take the arithmetic's rounding.
constexpr double kLevelled = 1e-9;
// A reference weight this small beside the others is no weight: the reference has lost a trace.
constexpr double kVanished = 1e-14;
// Traces of a grid share straight lines, and three of them on one line make a reference whose
// weights vanish, where the exchange would stall. Moving each trace's lines by this share of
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

Vec negated(const Vec& v) {
  return {-v[0], -v[1], -v[2]};
}

double sign(double v) {
  return v < 0 ? -1.0 : 1.0;
}

class AxisFit {
 public:
  AxisFit(const SurveyPoints& points, const std::function<bool(const SurveyPoint&)>& include,
          std::size_t axis)
      : points_(&points), include_(&include), axis_(axis) {}

  std::optional<Vec> solve() {
    std::array<Row, 4> reference{};
    if (!first_reference(reference)) return std::nullopt;
    std::optional<Vec> best;
    double best_error = std::numeric_limits<double>::infinity();
    for (int exchange = 0; exchange < kMaxExchanges; ++exchange) {
      const Rows3 first_three{reference[0].basis, reference[1].basis, reference[2].basis};
      // The weights that sum the four equations to zero: the reference's alternation.
      const auto w3 = combine_rows(first_three, negated(reference[3].basis));
      if (!w3) break;
      std::array<double, 4> lambda{(*w3)[0], (*w3)[1], (*w3)[2], 1.0};
      double spread = 0;
      double level = 0;
      for (std::size_t k = 0; k < 4; ++k) {
        spread += std::abs(lambda[k]);
        level += lambda[k] * reference[k].value;
      }
      if (!levelled_reference(lambda, spread)) break;
      level /= spread;
      if (level < 0) {
        for (double& l : lambda) l = -l;
        level = -level;
      }
      Vec rhs{};
      for (std::size_t k = 0; k < 3; ++k) rhs[k] = reference[k].value - sign(lambda[k]) * level;
      const auto c = solve_rows(first_three, rhs);
      if (!c) break;
      Row farthest;
      const double error = farthest_from(*c, farthest);
      if (error < best_error) {
        best_error = error;
        best = c;
      }
      if (error <= level + kLevelled * (1 + level)) break;
      // The farthest trace enters the reference in place of the one whose weight its entry
      // brings to zero first, so the others keep the signs of their errors.
      const auto w = combine_rows(first_three, negated(farthest.basis));
      if (!w) break;
      const double entering = sign(dot(farthest.basis, *c) - farthest.value) * -1.0;
      std::size_t leaving = 0;
      double ratio = -std::numeric_limits<double>::infinity();
      for (std::size_t k = 0; k < 4; ++k) {
        const double wk = k < 3 ? (*w)[k] : 0.0;
        const double r = -entering * wk / lambda[k];
        if (r > ratio) {
          ratio = r;
          leaving = k;
        }
      }
      reference[leaving] = farthest;
    }
    return best;
  }

 private:
  template <typename Visit>
  void each_included(Visit visit) const {
    points_->each_live([&](const SurveyPoint& point) {
      if ((*include_)(point)) visit(point);
    });
  }

  // The traces at the ends of the survey's two diagonals: on a survey of any extent, four
  // traces no three of which share a straight line.
  bool first_reference(std::array<Row, 4>& reference) const {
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
    for (std::size_t k = 0; k < 4; ++k) {
      if (!ends[k]) return false;
      reference[k] = row_of(*ends[k], axis_);
    }
    return true;
  }

  // Every trace of the reference must carry weight, or it is no reference of four.
  static bool levelled_reference(const std::array<double, 4>& lambda, double spread) {
    if (!std::isfinite(spread)) return false;
    for (const double l : lambda) {
      if (!(std::abs(l) > kVanished * spread)) return false;
    }
    return true;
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

  const SurveyPoints* points_;
  const std::function<bool(const SurveyPoint&)>* include_;
  std::size_t axis_;
};

}  // namespace

std::optional<AffineGrid> minimax_grid(const SurveyPoints& points,
                                       const std::function<bool(const SurveyPoint&)>& include) {
  const auto x = AxisFit(points, include, 0).solve();
  if (!x) return std::nullopt;
  const auto y = AxisFit(points, include, 1).solve();
  if (!y) return std::nullopt;
  return AffineGrid{*x, *y};
}

}  // namespace kel_parsers::segy::detail
