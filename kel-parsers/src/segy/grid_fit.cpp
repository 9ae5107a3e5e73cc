// Least-squares fit of x = x0 + a·crossline + b·inline and y = y0 + c·crossline + d·inline over
// the traces, summed in one pass.
#include "kel_parsers/segy/grid_fit.hpp"

#include <array>
#include <span>
#include <vector>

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

LeastSquaresGrid::Centred LeastSquaresGrid::centred() const {
  Centred c;
  c.weight = weight_;
  if (!(weight_ > 0)) return c;
  c.mean_lines = {xl_ / weight_, il_ / weight_};
  c.mean_at = {x_ / weight_, y_ / weight_};
  c.xl_xl = xl_xl_ - xl_ * xl_ / weight_;
  c.xl_il = xl_il_ - xl_ * il_ / weight_;
  c.il_il = il_il_ - il_ * il_ / weight_;
  c.xl_at = {xl_x_ - xl_ * x_ / weight_, xl_y_ - xl_ * y_ / weight_};
  c.il_at = {il_x_ - il_ * x_ / weight_, il_y_ - il_ * y_ / weight_};
  return c;
}

std::optional<AffineGrid> LeastSquaresGrid::solve() const {
  const auto grids = shared_step_grids(std::span(this, 1));
  if (!grids) return std::nullopt;
  return grids->front();
}

// The normal equations of the data centred on each group's mean: the intercepts drop out and
// leave one 2x2 system per coordinate, summed over the groups.
std::optional<std::vector<AffineGrid>> shared_step_grids(std::span<const LeastSquaresGrid> groups) {
  std::vector<LeastSquaresGrid::Centred> centred;
  double sxx = 0;
  double sxi = 0;
  double sii = 0;
  std::array<double, 2> by_xline{};
  std::array<double, 2> by_inline{};
  for (const LeastSquaresGrid& group : groups) {
    centred.push_back(group.centred());
    const auto& c = centred.back();
    sxx += c.xl_xl;
    sxi += c.xl_il;
    sii += c.il_il;
    for (std::size_t k = 0; k < 2; ++k) {
      by_xline[k] += c.xl_at[k];
      by_inline[k] += c.il_at[k];
    }
  }
  const double det = sxx * sii - sxi * sxi;
  if (!(det > kCollinearity * sxx * sii)) return std::nullopt;
  AffineGrid step;
  for (std::size_t k = 0; k < 2; ++k) {
    auto& axis = k == 0 ? step.x : step.y;
    axis[1] = (sii * by_xline[k] - sxi * by_inline[k]) / det;
    axis[2] = (sxx * by_inline[k] - sxi * by_xline[k]) / det;
  }
  std::vector<AffineGrid> grids;
  for (const auto& c : centred) {
    AffineGrid grid = step;
    // From the group's mean lines back to the first ones.
    grid.x[0] = c.mean_at[0] - c.mean_lines[0] * step.x[1] - c.mean_lines[1] * step.x[2];
    grid.y[0] = c.mean_at[1] - c.mean_lines[0] * step.y[1] - c.mean_lines[1] * step.y[2];
    grids.push_back(grid);
  }
  return grids;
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
