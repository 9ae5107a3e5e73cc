// The check of a grid placement against every trace, each judged by the precision its
// coordinates are written at: which traces the grid that holds the most of them leaves out, and
// whether the corner vectors or that fit places the grid.
#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "grid_nodes.hpp"
#include "kel_parsers/lib/parser_error.hpp"
#include "kel_parsers/segy/grid_fit.hpp"
#include "least_squares_grid.hpp"
#include "robust_grid.hpp"
#include "survey_points.hpp"

namespace kel_parsers::segy {
namespace {

using detail::AffineGrid;
using detail::length_text;
using detail::SurveyPoint;
using detail::SurveyPoints;
using detail::trace_name;
using kel_geometry::ErrorReport;
using ::segy::SegyFile;
using ::segy::Trace;

// The trace farthest from its node among those measured, and how far its precision allows.
struct Farthest {
  const Trace* trace = nullptr;
  std::array<double, 2> position{};
  double distance = -1;
  double tolerance = 0;

  void add(const SurveyPoints& points, const SurveyPoint& point, double d) {
    if (d > distance) *this = {point.trace, points.position(point), d, point.tolerance};
  }
  bool found() const { return trace != nullptr; }
};

// The traces that a placement leaves farther from their nodes than their precision allows: left
// out of it, though each keeps its samples at its node where no other trace lies on that node.
struct LeftOut {
  std::uint64_t count = 0;
  Farthest farthest;
};

template <typename Select>
LeftOut left_out_by(const SurveyPoints& points, const AffineGrid& grid, Select select) {
  LeftOut out;
  points.each([&](const SurveyPoint& point) {
    if (!select(point)) return;
    const double d = grid.distance(point);
    if (d <= point.tolerance) return;
    ++out.count;
    out.farthest.add(points, point, d);
  });
  return out;
}

LeftOut left_out_by(const SurveyPoints& points, const AffineGrid& grid) {
  return left_out_by(points, grid, [](const SurveyPoint&) { return true; });
}

class Texts {
 public:
  explicit Texts(std::string_view unit) : unit_(unit) {}

  std::string length(double value) const { return length_text(value, unit_); }

  // "the trace at inline 5, crossline 7 (X 1040.00, Y 2105.00) lies 25.00 m from its grid node"
  std::string lies(const Farthest& farthest) const {
    return fmt::format("the {} lies {} from its grid node",
                       trace_name(*farthest.trace, farthest.position), length(farthest.distance));
  }

  // "…, where the precision of its coordinates allows 0.71 m"
  std::string lies_beyond(const Farthest& farthest) const {
    return fmt::format("{}, where the precision of its coordinates allows {}", lies(farthest),
                       length(farthest.tolerance));
  }

  // "; 3 of 961 traces lie farther from their grid nodes than …; of those, …"
  std::string left_out(const LeftOut& out, std::uint64_t traces) const {
    if (out.count == 0) return {};
    return fmt::format(
        "; {} of {} traces lie farther from their grid nodes than the precision of their "
        "coordinates allows and are left out of the placement, their samples imported at their "
        "nodes where no other trace lies on the node; of those, {}",
        out.count, traces, lies_beyond(out.farthest));
  }

 private:
  std::string_view unit_;
};

ErrorReport not_a_regular_grid(const Farthest& farthest, double bound, std::uint64_t left_out,
                               const Texts& texts) {
  std::string message = fmt::format(
      "Error creating grid from SEG-Y: the traces do not lie on a regular grid: {}, more than "
      "half the node step ({})",
      texts.lies(farthest), texts.length(bound));
  if (left_out == 1) {
    message += ", even with the trace that lies at X/Y (0, 0) or outside the survey left out";
  } else if (left_out > 1) {
    message += fmt::format(
        ", even with the {} traces that lie at X/Y (0, 0) or outside the survey left out",
        left_out);
  }
  return report_from_parser_error(parser_errors::InvalidGeometry{"SEGY 3D", std::move(message)});
}

// The grid a majority of the traces lie on, and whether it places the survey: it holds more than
// half of the live traces within their precision and the survey is no bend, a regular survey
// with damaged traces rather than no regular grid at all.
struct RobustFit {
  AffineGrid grid;
  bool places = false;
  bool perhaps_a_bend = false;
};

std::optional<RobustFit> fit_of(const SurveyPoints& points) {
  const auto fit = detail::robust_grid(points);
  if (!fit) return std::nullopt;
  return RobustFit{fit->grid,
                   2 * fit->held > points.live_count() && fit->bend != detail::Bend::kSure,
                   fit->bend == detail::Bend::kPerhaps};
}

class PlacementCheck {
 public:
  PlacementCheck(const SegyFile& segy, const LineRanges& lines)
      : segy_(&segy),
        lines_(lines),
        // Whole metres stored at a centimetre scalar lie within the metre, not the centimetre.
        points_(segy, lines, detail::written_scale(segy)),
        texts_(detail::length_unit(segy.bin_header())) {}

  std::expected<GridPlacement, ErrorReport> check(const GridPlacement& placement,
                                                  const std::optional<CornerTraces>& corners) {
    const auto fit = fit_of(points_);
    if (!fit) return placement_alone(placement);
    if (!fit->places) {
      return best_fit_of_no_regular_grid(placement, fit->grid, bend_fit(fit->grid));
    }
    // Where the traces are perhaps a bend, the fit more of them lie within their rounding square
    // of tells a bend, which the grid meets along a band of its traces, from lines drifting off a
    // grid that holds the rest within their rounding.
    if (fit->perhaps_a_bend) {
      auto bend = bend_fit(fit->grid);
      if (bend && detail::within_rounding_of(points_, bend->grid) >
                      detail::within_rounding_of(points_, fit->grid)) {
        return best_fit_of_no_regular_grid(placement, fit->grid, std::move(bend));
      }
    }
    if (corners) return corners_or_fit(placement, *corners, fit->grid);
    report("SEG-Y grid placed by a fit of the traces", left_out_by(points_, fit->grid));
    return points_.placement(fit->grid);
  }

 private:
  // Whether a trace lies outside what a bend's fit is made of: at X/Y (0, 0), or farther from the
  // robust fit than the survey is wide (a wrong scalar, coordinates of another survey).
  std::function<bool(const SurveyPoint&)> outside_of(const AffineGrid& robust) const {
    const double wide = points_.diagonal(robust);
    return [robust, wide](const SurveyPoint& point) {
      return detail::at_zero(*point.trace) || !(robust.distance(point) <= wide);
    };
  }

  // The fit a bend is placed by: least trimmed squares over the traces not outside.
  std::optional<detail::TrimmedFit> bend_fit(const AffineGrid& robust) const {
    const auto outside = outside_of(robust);
    return detail::trimmed_grid(points_, [&](const SurveyPoint& point) { return !outside(point); });
  }

  // Without a fit to judge the traces by, the placement alone must hold every trace within half
  // a node step.
  std::expected<GridPlacement, ErrorReport> placement_alone(const GridPlacement& placement) const {
    const AffineGrid grid = points_.grid(placement);
    Farthest farthest;
    points_.each(
        [&](const SurveyPoint& point) { farthest.add(points_, point, grid.distance(point)); });
    const double bound = detail::half_node_step(placement, lines_);
    if (!farthest.found() || farthest.distance <= bound) return placement;
    return std::unexpected(not_a_regular_grid(farthest, bound, 0, texts_));
  }

  // The corner vectors where every trace the fit holds lies within its precision of its
  // corner-placed node; the fit otherwise, saying which corner trace lies off it.
  std::expected<GridPlacement, ErrorReport> corners_or_fit(const GridPlacement& placement,
                                                           const CornerTraces& corners,
                                                           const AffineGrid& fit) const {
    const AffineGrid by_corners = points_.grid(placement);
    Farthest beyond;
    points_.each_live([&](const SurveyPoint& point) {
      if (!fit.holds(point)) return;
      const double d = by_corners.distance(point);
      if (d > point.tolerance) beyond.add(points_, point, d);
    });
    if (!beyond.found()) {
      report("SEG-Y grid placed by its corner traces", left_out_by(points_, by_corners));
      return placement;
    }
    Farthest corner_off;
    for (const Trace* corner : {corners.origin, corners.far_xline, corners.far_inline}) {
      if (corner == nullptr) continue;
      const SurveyPoint point = points_.point(*corner);
      corner_off.add(points_, point, fit.distance(point));
    }
    std::string message =
        "SEG-Y grid placed by a fit of the traces rather than by its corner traces";
    if (corner_off.found()) {
      message += fmt::format(": the corner {} lies {} from the node the fit gives it",
                             trace_name(*corner_off.trace, corner_off.position),
                             texts_.length(corner_off.distance));
    }
    message += fmt::format(
        ", and the corner traces would leave the {} {} from its grid node, where the precision "
        "of its coordinates allows {}",
        trace_name(*beyond.trace, beyond.position), texts_.length(beyond.distance),
        texts_.length(beyond.tolerance));
    report(std::move(message), left_out_by(points_, fit));
    return points_.placement(fit);
  }

  // Where no grid holds most traces within their precision, or the traces lie on one smooth
  // surface as a bend's do, the least-squares fit of the traces that the nearer half of them and
  // those up to the first gap beyond it place is the best placement there is: no farther from
  // them than a fit of all of them, while a group of fewer than half of the traces that lies apart
  // from the rest does not pull it and is left out. Traces it leaves beyond half a node step,
  // where the nodes no longer tell which trace is whose, are left out too where it holds most
  // traces within that; the survey is refused where it does not. Traces farther from the robust
  // fit than the survey is wide (a wrong scalar, coordinates of another survey) lie outside it
  // and are left out, as are traces at X/Y (0, 0).
  std::expected<GridPlacement, ErrorReport> best_fit_of_no_regular_grid(
      const GridPlacement& placement, const AffineGrid& robust,
      const std::optional<detail::TrimmedFit>& fit) const {
    const auto outside = outside_of(robust);
    if (!fit) return placement_alone(placement);
    std::uint64_t outside_count = 0;
    points_.each([&](const SurveyPoint& point) { outside_count += outside(point) ? 1 : 0; });
    const AffineGrid& grid = fit->grid;
    const double bound = half_node_step(grid);
    std::function<bool(const SurveyPoint&)> kept = [&](const SurveyPoint& point) {
      return !outside(point) && fit->keeps(point);
    };
    if (const Farthest farthest = farthest_of(grid, kept); !(farthest.distance <= bound)) {
      const auto in_step = [&](const SurveyPoint& point) {
        return !outside(point) && grid.distance(point) <= bound;
      };
      if (!holds_most(in_step)) {
        return std::unexpected(not_a_regular_grid(farthest, bound, outside_count, texts_));
      }
      kept = [kept, in_step](const SurveyPoint& point) { return kept(point) && in_step(point); };
    }
    const Farthest farthest_kept = farthest_of(grid, kept);
    const LeftOut left_out =
        left_out_by(points_, grid, [&](const SurveyPoint& point) { return !kept(point); });
    if (farthest_kept.distance > farthest_kept.tolerance) {
      detail::warn_of_grid(
          "SEG-Y grid placed by a least-squares fit of the traces, which do not lie on a regular "
          "grid within the precision of their coordinates: " +
          texts_.lies_beyond(farthest_kept) + texts_.left_out(left_out, trace_count()));
    } else {
      report("SEG-Y grid placed by a fit of the traces", left_out);
    }
    return points_.placement(grid);
  }

  // The trace farthest from its node among those `select` accepts.
  template <typename Select>
  Farthest farthest_of(const AffineGrid& grid, const Select& select) const {
    Farthest farthest;
    points_.each([&](const SurveyPoint& point) {
      if (select(point)) farthest.add(points_, point, grid.distance(point));
    });
    return farthest;
  }

  // Whether more than half of the live traces are among those `select` accepts.
  template <typename Select>
  bool holds_most(const Select& select) const {
    std::uint64_t held = 0;
    points_.each_live([&](const SurveyPoint& point) { held += select(point) ? 1 : 0; });
    return 2 * held > points_.live_count();
  }

  double half_node_step(const AffineGrid& grid) const {
    return detail::half_node_step(points_.placement(grid), lines_);
  }

  // A warning where traces are left out, which a user can act on; otherwise what placed the grid
  // is only noted.
  void report(std::string placed, const LeftOut& out) const {
    if (out.count == 0) {
      detail::note_of_grid(std::move(placed));
      return;
    }
    detail::warn_of_grid(std::move(placed) + texts_.left_out(out, trace_count()));
  }

  std::uint64_t trace_count() const { return segy_->trace_count(); }

  const SegyFile* segy_;
  LineRanges lines_;
  SurveyPoints points_;
  Texts texts_;
};

}  // namespace

std::expected<GridPlacement, ErrorReport> checked_grid_placement(
    const SegyFile& segy, const LineRanges& lines, const GridPlacement& placement,
    const std::optional<CornerTraces>& corners) {
  return PlacementCheck(segy, lines).check(placement, corners);
}

}  // namespace kel_parsers::segy
