// Least-squares fit of x = x0 + a·crossline + b·inline and y = y0 + c·crossline + d·inline over
// the traces, summed in one pass.
#include "kel_parsers/segy/grid_fit.hpp"

#include <array>

#include "least_squares_grid.hpp"
#include "survey_points.hpp"

namespace kel_parsers::segy {
namespace detail {
namespace {

// A fit whose line numbers are this close to collinear, relative to their spread, is refused
// rather than trusted.
constexpr double kCollinearity = 1e-9;

}  // namespace

void LeastSquaresGrid::add(const SurveyPoint& point) {
  const double w = 1.0 / (point.unit * point.unit);
  const double xl = point.xline;
  const double il = point.inline_no;
  const double x = point.at[0];
  const double y = point.at[1];
  weight_ += w;
  xl_ += w * xl;
  il_ += w * il;
  x_ += w * x;
  y_ += w * y;
  xl_xl_ += w * xl * xl;
  xl_il_ += w * xl * il;
  il_il_ += w * il * il;
  xl_x_ += w * xl * x;
  il_x_ += w * il * x;
  xl_y_ += w * xl * y;
  il_y_ += w * il * y;
}

// The normal equations of the centred data: the intercept drops out and leaves one 2x2 system
// per coordinate.
std::optional<AffineGrid> LeastSquaresGrid::solve() const {
  if (!(weight_ > 0)) return std::nullopt;
  const double sxx = xl_xl_ - xl_ * xl_ / weight_;
  const double sxi = xl_il_ - xl_ * il_ / weight_;
  const double sii = il_il_ - il_ * il_ / weight_;
  const double det = sxx * sii - sxi * sxi;
  if (!(det > kCollinearity * sxx * sii)) return std::nullopt;
  const std::array<double, 2> by_xline{xl_x_ - xl_ * x_ / weight_, xl_y_ - xl_ * y_ / weight_};
  const std::array<double, 2> by_inline{il_x_ - il_ * x_ / weight_, il_y_ - il_ * y_ / weight_};
  const std::array<double, 2> mean{x_ / weight_, y_ / weight_};
  const double mean_xl = xl_ / weight_;
  const double mean_il = il_ / weight_;
  AffineGrid grid;
  for (std::size_t c = 0; c < 2; ++c) {
    auto& axis = c == 0 ? grid.x : grid.y;
    axis[1] = (sii * by_xline[c] - sxi * by_inline[c]) / det;
    axis[2] = (sxx * by_inline[c] - sxi * by_xline[c]) / det;
    // From the mean lines back to the first ones.
    axis[0] = mean[c] - mean_xl * axis[1] - mean_il * axis[2];
  }
  return grid;
}

}  // namespace detail

std::optional<GridPlacement> fit_grid_to_traces(const ::segy::SegyFile& segy,
                                                const LineRanges& lines) {
  const detail::SurveyPoints points(segy, lines);
  detail::LeastSquaresGrid sums;
  points.each_live([&](const detail::SurveyPoint& point) { sums.add(point); });
  const auto grid = sums.solve();
  if (!grid) return std::nullopt;
  return points.placement(*grid);
}

}  // namespace kel_parsers::segy
