// The traces as the grid's fits and checks see them: each trace's lines counted from the survey's
// first ones, its position relative to an anchor trace, and how near its grid node the precision
// of its coordinates lets it lie.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

#include "grid_nodes.hpp"
#include "kel_parsers/segy/segy_grid.hpp"
#include "segy/segy_file.hpp"

namespace kel_parsers::segy::detail {

struct SurveyPoint {
  const ::segy::Trace* trace = nullptr;
  double xline = 0;      // crosslines from the smallest
  double inline_no = 0;  // inlines from the smallest
  // Relative to the anchor: differences stay within the survey's extent however far from zero
  // its coordinates lie, so sums of products keep their precision.
  std::array<double, 2> at{};
  // The length of one step of the stored coordinates.
  double unit = 1;
  // The farthest from its node a trace of a regular survey lies, written at that unit.
  double tolerance = 0;
};

// An affine map from a trace's lines to its node, relative to the anchor: for each coordinate,
// its value at the first lines, per crossline and per inline.
struct AffineGrid {
  std::array<double, 3> x{};
  std::array<double, 3> y{};

  std::array<double, 2> node(double xline, double inline_no) const {
    return {x[0] + xline * x[1] + inline_no * x[2], y[0] + xline * y[1] + inline_no * y[2]};
  }
  // Infinite where the grid gives no number. Inline, as every fit's pass over the traces measures
  // each of them with it.
  double distance(const SurveyPoint& point) const {
    const auto at = node(point.xline, point.inline_no);
    // Distances within a survey's coordinates square far below the largest double, so the plain
    // root serves, where std::hypot would cost more than the rest of a fit's step.
    const double dx = point.at[0] - at[0];
    const double dy = point.at[1] - at[1];
    const double d = std::sqrt(dx * dx + dy * dy);
    return std::isnan(d) ? std::numeric_limits<double>::infinity() : d;
  }
  bool holds(const SurveyPoint& point) const { return distance(point) <= point.tolerance; }

  bool operator==(const AffineGrid&) const = default;
};

// How far the nodes of grid `b` lie from those of `a` in X and in Y at the four corners of the
// lines from the first to `xlines` crosslines and `inlines` inlines past them.
using CornerOffsets = std::array<std::array<double, 2>, 4>;
CornerOffsets corner_offsets(const AffineGrid& a, const AffineGrid& b, double xlines,
                             double inlines);
// The largest distance between the two grids' nodes at the corners; infinite where a grid gives
// no number.
double separation(const CornerOffsets& offsets);
// How much the offset between the grids changes from corner to corner: none where they are
// parallel, one moved from the other.
double turn(const CornerOffsets& offsets);

// The coarsest power of ten, up to 10^9, that every live trace's stored coordinates are whole
// multiples of: where a writer stored, say, whole metres at a centimetre scalar, the unit the
// coordinates were written at is that many of the scalar's units. 1 where no coordinate is
// stored but 0.
double written_scale(const ::segy::SegyFile& segy);

class SurveyPoints {
 public:
  // Each trace's unit is its coordinate scalar's, times `unit_scale`.
  SurveyPoints(const ::segy::SegyFile& segy, const LineRanges& lines, double unit_scale = 1);

  SurveyPoint point(const ::segy::Trace& trace) const;

  // Every trace, and every live trace: one not at X/Y (0, 0), where dead traces are often left.
  template <typename Visit>
  void each(Visit visit) const {
    for (const ::segy::Trace& trace : segy_->traces()) visit(point(trace));
  }
  template <typename Visit>
  void each_live(Visit visit) const {
    for (const ::segy::Trace& trace : segy_->traces()) {
      if (!at_zero(trace)) visit(point(trace));
    }
  }

  std::uint64_t trace_count() const { return segy_->trace_count(); }
  std::uint64_t live_count() const { return live_; }

  // Where the point lies, as the file gives it.
  std::array<double, 2> position(const SurveyPoint& point) const {
    return {anchor_[0] + point.at[0], anchor_[1] + point.at[1]};
  }
  // The longer of the diagonals between the grid's corner nodes: a trace farther from its node
  // than that lies outside the survey altogether.
  double diagonal(const AffineGrid& grid) const;
  // The offsets between two grids' nodes at the corners of the survey's lines.
  CornerOffsets corner_offsets(const AffineGrid& a, const AffineGrid& b) const;
  GridPlacement placement(const AffineGrid& grid) const;
  AffineGrid grid(const GridPlacement& placement) const;

 private:
  const ::segy::SegyFile* segy_;
  LineRanges lines_;
  double unit_scale_;
  std::array<double, 2> anchor_{};
  std::uint64_t live_ = 0;
};

}  // namespace kel_parsers::segy::detail
