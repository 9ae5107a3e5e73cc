// Traces as fit points, and the tolerance their coordinates' precision gives them.
#include "survey_points.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

#include "kel_parsers/segy/trace_placement.hpp"

namespace kel_parsers::segy::detail {
namespace {

// A regular survey written at a coordinate unit lies within half that unit in X and in Y of its
// grid, so within half the unit's diagonal.
constexpr double kHalfDiagonal = std::numbers::sqrt2 / 2;
// Room for the rounding of the fit's arithmetic: a small share of the unit, and a smaller share
// of the coordinates' size, which that arithmetic's error grows with.
constexpr double kUnitMargin = 1e-4;
constexpr double kMagnitudeMargin = 1e-12;

}  // namespace

double written_scale(const ::segy::SegyFile& segy) {
  constexpr int kMostZeros = 9;
  int zeros = kMostZeros;
  bool any = false;
  const auto count = [&](std::int32_t value) {
    if (value == 0) return;
    any = true;
    int z = 0;
    while (z < zeros && value % 10 == 0) {
      value /= 10;
      ++z;
    }
    zeros = z;
  };
  for (const ::segy::Trace& trace : segy.traces()) {
    if (at_zero(trace)) continue;
    count(trace.x_ensemble);
    count(trace.y_ensemble);
    if (zeros == 0) break;
  }
  return any ? std::pow(10.0, zeros) : 1.0;
}

SurveyPoints::SurveyPoints(const ::segy::SegyFile& segy, const LineRanges& lines, double unit_scale)
    : segy_(&segy), lines_(lines), unit_scale_(unit_scale) {
  for (const ::segy::Trace& trace : segy.traces()) {
    if (at_zero(trace)) continue;
    if (live_ == 0) anchor_ = trace_horizontal_position(trace, segy.bin_header());
    ++live_;
  }
}

SurveyPoint SurveyPoints::point(const ::segy::Trace& trace) const {
  // As trace_horizontal_position places it, with the unit taken once: every pass of a fit takes
  // every trace's point.
  const double stored_unit = coordinate_unit(trace, segy_->bin_header());
  const std::array position{stored_unit * trace.x_ensemble, stored_unit * trace.y_ensemble};
  const double unit = stored_unit * unit_scale_;
  const double size = std::max(std::abs(position[0]), std::abs(position[1]));
  return {&trace,
          lines_between(lines_.min_xline, trace.crossline_no),
          lines_between(lines_.min_inline, trace.inline_no),
          {position[0] - anchor_[0], position[1] - anchor_[1]},
          unit,
          unit * (kHalfDiagonal + kUnitMargin) + size * kMagnitudeMargin};
}

CornerOffsets corner_offsets(const AffineGrid& a, const AffineGrid& b, double xlines,
                             double inlines) {
  CornerOffsets offsets{};
  std::size_t k = 0;
  for (const double xline : {0.0, xlines}) {
    for (const double inline_no : {0.0, inlines}) {
      const auto p = a.node(xline, inline_no);
      const auto q = b.node(xline, inline_no);
      offsets[k++] = {q[0] - p[0], q[1] - p[1]};
    }
  }
  return offsets;
}

namespace {

double length(const std::array<double, 2>& d) {
  const double l = std::hypot(d[0], d[1]);
  return std::isnan(l) ? std::numeric_limits<double>::infinity() : l;
}

}  // namespace

double separation(const CornerOffsets& offsets) {
  double largest = 0;
  for (const auto& offset : offsets) largest = std::max(largest, length(offset));
  return largest;
}

double turn(const CornerOffsets& offsets) {
  double largest = 0;
  for (const auto& from : offsets) {
    for (const auto& to : offsets) {
      largest = std::max(largest, length({to[0] - from[0], to[1] - from[1]}));
    }
  }
  return largest;
}

double SurveyPoints::diagonal(const AffineGrid& grid) const {
  const double xlines = lines_between(lines_.min_xline, lines_.max_xline);
  const double inlines = lines_between(lines_.min_inline, lines_.max_inline);
  const auto span = [&](std::array<double, 2> from, std::array<double, 2> to) {
    return std::hypot(to[0] - from[0], to[1] - from[1]);
  };
  return std::max(span(grid.node(0, 0), grid.node(xlines, inlines)),
                  span(grid.node(xlines, 0), grid.node(0, inlines)));
}

CornerOffsets SurveyPoints::corner_offsets(const AffineGrid& a, const AffineGrid& b) const {
  return detail::corner_offsets(a, b, lines_between(lines_.min_xline, lines_.max_xline),
                                lines_between(lines_.min_inline, lines_.max_inline));
}

GridPlacement SurveyPoints::placement(const AffineGrid& grid) const {
  return {{anchor_[0] + grid.x[0], anchor_[1] + grid.y[0], 0.0},
          {grid.x[1], grid.y[1], 0.0},
          {grid.x[2], grid.y[2], 0.0}};
}

AffineGrid SurveyPoints::grid(const GridPlacement& placement) const {
  return {{placement.origin.x - anchor_[0], placement.u.u, placement.v.u},
          {placement.origin.y - anchor_[1], placement.u.v, placement.v.v}};
}

}  // namespace kel_parsers::segy::detail
