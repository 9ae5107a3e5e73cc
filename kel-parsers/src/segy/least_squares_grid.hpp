// The weighted least-squares grid of a set of traces: each trace weighs as the inverse square of
// its coordinate unit, so traces written to the centimetre count as much as their precision
// deserves against traces written to the metre.
#pragma once

#include <optional>

#include "survey_points.hpp"

namespace kel_parsers::segy::detail {

class LeastSquaresGrid {
 public:
  void add(const SurveyPoint& point);

  // None without traces, or when their lines all lie on one straight line of the (crossline,
  // inline) plane, which leaves an axis undetermined.
  std::optional<AffineGrid> solve() const;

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

// The least-squares grid of the traces `each` visits that `select` accepts: every refit of a grid
// to a selection of traces.
template <typename Each, typename Select>
std::optional<AffineGrid> least_squares_of(Each each, Select select) {
  LeastSquaresGrid sums;
  each([&](const SurveyPoint& point) {
    if (select(point)) sums.add(point);
  });
  return sums.solve();
}

}  // namespace kel_parsers::segy::detail
