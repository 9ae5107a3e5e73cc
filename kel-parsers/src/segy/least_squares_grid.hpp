// The weighted least-squares grid of a set of traces: each trace weighs as the inverse square of
// its coordinate unit, so traces written to the centimetre count as much as their precision
// deserves against traces written to the metre. And the grids of several groups of traces that
// share one node step and turn, each displaced from the others, as groups moved together are.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <vector>

#include "survey_points.hpp"

namespace kel_parsers::segy::detail {

class LeastSquaresGrid {
 public:
  void add(const SurveyPoint& point);

  // None without traces, or when their lines all lie on one straight line of the (crossline,
  // inline) plane, which leaves an axis undetermined.
  std::optional<AffineGrid> solve() const;

  // The sums about the traces' means, which groups displaced from one another share.
  struct Centred {
    double weight = 0;
    std::array<double, 2> mean_lines{};  // crossline, inline
    std::array<double, 2> mean_at{};     // X, Y
    double xl_xl = 0;
    double xl_il = 0;
    double il_il = 0;
    std::array<double, 2> xl_at{};
    std::array<double, 2> il_at{};
  };
  Centred centred() const;

 private:
  double weight_ = 0;
  double xl_ = 0;
  double il_ = 0;
  double x_ = 0;
  double y_ = 0;
  double xl_xl_ = 0;
  double xl_il_ = 0;
  double il_il_ = 0;
  double xl_x_ = 0;
  double il_x_ = 0;
  double xl_y_ = 0;
  double il_y_ = 0;
};

// One grid per group, all of one node step and turn, each through its own group's mean: the
// step and turn from every group's traces about that mean, so that how far the groups lie apart
// does not tilt it. None where the groups' lines fix no step and turn; an empty group's grid
// passes through the first line's node at the anchor.
std::optional<std::vector<AffineGrid>> shared_step_grids(std::span<const LeastSquaresGrid> groups);

// The least-squares grid of the traces `each` visits that `select` accepts.
template <typename Each, typename Select>
std::optional<AffineGrid> least_squares_of(Each each, Select select) {
  LeastSquaresGrid sums;
  each([&](const SurveyPoint& point) {
    if (select(point)) sums.add(point);
  });
  return sums.solve();
}

}  // namespace kel_parsers::segy::detail
