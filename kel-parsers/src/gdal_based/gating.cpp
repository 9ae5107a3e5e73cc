// Line checking and the projection of section-line stretches onto the position line.
#include "kel_parsers/gdal_based/gating.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "kel_helper/float_text.hpp"
#include "kel_helper/overloaded.hpp"
#include "kel_helper/tracing.hpp"
#include "stretch_placement.hpp"
#include "trace_targets.hpp"

namespace kel_parsers::gdal_based {

namespace {

using kel_helper::Overloaded;

// The tracing form of a float: at least one fractional digit (1050.0).
std::string trace_float(double value) {
  std::string text = kel_helper::float_text(value);
  // Infinity and NaN keep their own text, since ".0" after them would not read as a number.
  if (std::isfinite(value) && text.find('.') == std::string::npos) text += ".0";
  return text;
}

// Scaled distances stop at the line's end; see apply_gating.
double scaled(double distance, double factor, double line_length) {
  // The cap applies to shrinking factors only: on a line of 1000 with factor 0.8, 1250 gives 1000,
  // and 1300 gives 1040, which is cut to 1000. At factor 1.0 a distance past the end goes on
  // unchanged, and locate_on_line decides in project whether it has a place.
  const double result = distance * factor;
  return factor < 1.0 && result > line_length ? line_length : result;
}

// The limit that gating_failure prints. ScaleTo has none, hence infinity; apply_gating itself
// never refuses a distance under ScaleTo.
double tolerated_length_of(const Gating& gating) {
  if (const auto* g = std::get_if<gatings::ScaleToWithMargin>(&gating)) return g->tolerated_length;
  if (const auto* g = std::get_if<gatings::CutoffWithMargin>(&gating)) return g->tolerated_length;
  return std::numeric_limits<double>::infinity();
}

// The refusal both margin gatings share. Building it also writes the trace event of
// gating_failure, so call it only for a distance that is really refused.
std::expected<double, kel_geometry::ErrorReport> outside(const Gating& gating, double distance) {
  return std::unexpected(gating_failure(gating, distance));
}

// Gates both distances, finds their places among the windows, then lets place_stretch produce the
// points. The start is checked before the end at each stage, so if both would fail the same check,
// the caller gets the start's error.
std::expected<void, kel_geometry::ErrorReport> project(
    const PositionLine& line, double start_segment_length, double start_depth,
    double end_segment_length, double end_depth, std::span<const PositionWindow> windows,
    const Gating& gating, std::vector<kel_geometry::Point>& points) {
  // Callers may reuse the vector, so points of an earlier stretch must go first. Every failure
  // below returns before a point is added, which leaves the vector empty on error.
  points.clear();
  auto s = apply_gating(gating, start_segment_length);
  if (!s) return std::unexpected(std::move(s.error()));
  auto e = apply_gating(gating, end_segment_length);
  if (!e) return std::unexpected(std::move(e.error()));
  // The windows are searched with the gated distance, not the raw one: a distance that gating
  // pulled back to the line's end is looked up at that end.
  const std::optional<LinePlace> start = locate_on_line(windows, *s);
  if (!start) {
    return std::unexpected(kel_geometry::ErrorReport::message(std::string(start_outside_text)));
  }
  const std::optional<LinePlace> end = locate_on_line(windows, *e);
  if (!end) {
    return std::unexpected(kel_geometry::ErrorReport::message(std::string(end_outside_text)));
  }
  // The depths go through as given; gating changes only the distances along the line.
  place_stretch(line, *s, start_depth, *start, *e, end_depth, *end,
                [&](const kel_geometry::Point& point) {
                  points.push_back(point);
                  return true;
                });
  return {};
}
}  // namespace

// Text for trace events and not a full copy of the gating: the two scaling kinds leave out their
// line_length. The visitor has no catch-all, so a new kind of gating does not compile until it
// gets a text here.
std::string gating_text(const Gating& gating) {
  return std::visit(Overloaded{
                        [](const gatings::ScaleTo& g) {
                          return fmt::format("ScaleTo({})", trace_float(g.factor));
                        },
                        [](const gatings::ScaleToWithMargin& g) {
                          return fmt::format("ScaleToWithMargin({}, {})", trace_float(g.factor),
                                             trace_float(g.tolerated_length));
                        },
                        [](const gatings::CutoffWithMargin& g) {
                          return fmt::format("CutoffWithMargin({}, {})", trace_float(g.line_length),
                                             trace_float(g.tolerated_length));
                        },
                    },
                    gating);
}

Gating resolve_gating(const GateKind& gate_kind, const PositionLine& line, double extent) {
  const double length = total_length(line);
  // The factor only ever shrinks: a line of 1000 and an extent of 1250 give 0.8, while an extent
  // of 800 gives 1.0 and is not stretched to fill the line. Dividing only when the extent is the
  // larger also keeps a zero extent out of the division.
  const double factor = extent > length ? length / extent : 1.0;
  return std::visit(
      Overloaded{
          [&](const gate_kinds::AbsoluteScale&) -> Gating {
            return gatings::ScaleTo{factor, length};
          },
          [&](const gate_kinds::ScaleWithMargin& kind) -> Gating {
            // The margin is a fraction of the line's length, not a distance: 0.25 on a line of
            // 1000 tolerates distances up to 1250. The limit is meant for unscaled distances, as
            // apply_gating compares them.
            return gatings::ScaleToWithMargin{factor, (kind.margin + 1.0) * length, length};
          },
          [&](const gate_kinds::CutoffWithMargin& kind) -> Gating {
            // The factor is not used here: distances on the line keep their value, and those
            // between its end and the limit are cut to the end.
            return gatings::CutoffWithMargin{length, (kind.margin + 1.0) * length};
          },
      },
      gate_kind);
}

kel_geometry::ErrorReport gating_failure(const Gating& gating, double distance) {
  kel_helper::tracing::event(kel_helper::tracing::Level::info, profiles_trace_target,
                             "Point outside of tolerated line length (Point = {}, gating = {})",
                             trace_float(distance), gating_text(gating));
  // "Max len" is the tolerated length, margin included, and "line length" is the refused distance:
  // 1300 against a limit of 1250 shows 1250 first, then 1300.
  return kel_geometry::ErrorReport::message(fmt::format(
      "Point outside of tolerated line length (Max len = {}, line length > {})",
      kel_helper::float_text(tolerated_length_of(gating)), kel_helper::float_text(distance)));
}

std::expected<double, kel_geometry::ErrorReport> apply_gating(const Gating& gating,
                                                              double distance) {
  return std::visit(
      Overloaded{
          [&](const gatings::ScaleTo& g) -> std::expected<double, kel_geometry::ErrorReport> {
            return scaled(distance, g.factor, g.line_length);
          },
          [&](const gatings::ScaleToWithMargin& g)
              -> std::expected<double, kel_geometry::ErrorReport> {
            // The check must come before scaling. With factor 0.8, a line of 1000 and a limit of
            // 1250, a distance of 1300 would otherwise be scaled and capped to 1000 and pass
            // unnoticed. A distance equal to the limit is accepted.
            if (distance > g.tolerated_length) return outside(gating, distance);
            return scaled(distance, g.factor, g.line_length);
          },
          [&](const gatings::CutoffWithMargin& g)
              -> std::expected<double, kel_geometry::ErrorReport> {
            if (distance > g.tolerated_length) return outside(gating, distance);
            // With a line of 1000 and a limit of 1250, 900 stays 900, 1100 becomes 1000 and 1300
            // was refused above. Different distances within the margin thus end on the same point.
            return distance > g.line_length ? g.line_length : distance;
          },
      },
      gating);
}

std::expected<void, kel_geometry::ErrorReport> project_point_into(
    const PositionLine& line, double start_segment_length, double start_depth,
    double end_segment_length, double end_depth, std::span<const PositionWindow> position_windows,
    const Gating& gating, std::vector<kel_geometry::Point>& points) {
  // Without tracing, no argument is turned into text. Both paths call the same project with the
  // same arguments, so tracing does not change the result.
  if (!kel_helper::tracing::enabled()) {
    return project(line, start_segment_length, start_depth, end_segment_length, end_depth,
                   position_windows, gating, points);
  }
  kel_helper::tracing::Span span("project_point_to_position_line");
  // These are the distances before gating, so the event shows the input even when project refuses
  // it.
  kel_helper::tracing::event(kel_helper::tracing::Level::trace, profiles_trace_target,
                             "start_segment_length={} start_depth={} end_segment_length={} "
                             "end_depth={} gating={}",
                             trace_float(start_segment_length), trace_float(start_depth),
                             trace_float(end_segment_length), trace_float(end_depth),
                             gating_text(gating));
  auto projected = project(line, start_segment_length, start_depth, end_segment_length, end_depth,
                           position_windows, gating, points);
  if (!projected) {
    // Keeps the rule of the untraced path, that a failure leaves no points behind.
    points.clear();
    kel_helper::tracing::event(kel_helper::tracing::Level::error, profiles_trace_target, "error={}",
                               projected.error().text());
  }
  return projected;
}

// The form for a single stretch, with a new vector for each call. Code that projects many
// stretches can call project_point_into with one vector and keep its capacity.
std::expected<std::vector<kel_geometry::Point>, kel_geometry::ErrorReport>
project_point_to_position_line(const PositionLine& line, double start_segment_length,
                               double start_depth, double end_segment_length, double end_depth,
                               std::span<const PositionWindow> position_windows,
                               const Gating& gating) {
  std::vector<kel_geometry::Point> points;
  auto projected = project_point_into(line, start_segment_length, start_depth, end_segment_length,
                                      end_depth, position_windows, gating, points);
  // The two results hold different value types, so the error is moved into a new one.
  if (!projected) return std::unexpected(std::move(projected.error()));
  return points;
}

}  // namespace kel_parsers::gdal_based
