// Line checking and the projection of section-line stretches onto the position line.
#include "kel_parsers/gdal_based/gating.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "kel_helper/float_text.hpp"
#include "kel_helper/overloaded.hpp"
#include "kel_helper/tracing.hpp"

namespace kel_parsers::gdal_based {

namespace {
constexpr std::string_view trace_target = "kel_parsers::gdal_based::profiles";

using kel_helper::Overloaded;

// The tracing form of a float: at least one fractional digit (1050.0).
std::string trace_float(double value) {
  std::string text = kel_helper::float_text(value);
  if (std::isfinite(value) && text.find('.') == std::string::npos) text += ".0";
  return text;
}

// Scaled distances stop at the line's end; see apply_gating.
double scaled(double distance, double factor, double line_length) {
  const double result = distance * factor;
  return factor < 1.0 && result > line_length ? line_length : result;
}

std::expected<double, kel_geometry::ErrorReport> outside(const Gating& gating,
                                                         double tolerated_length, double distance) {
  kel_helper::tracing::event(kel_helper::tracing::Level::info, trace_target,
                             "Point outside of tolerated line length (Point = {}, gating = {})",
                             trace_float(distance), gating_text(gating));
  return std::unexpected(kel_geometry::ErrorReport::message(
      fmt::format("Point outside of tolerated line length (Max len = {}, line length > {})",
                  kel_helper::float_text(tolerated_length), kel_helper::float_text(distance))));
}

struct Located {
  std::size_t window = 0;  // 1-based
  double x = 0.0;
  double y = 0.0;
};

// The first window whose range holds the distance; none for a distance outside the line (and for
// NaN, which no range holds).
std::optional<Located> locate(std::span<const PositionWindow> windows, double distance) {
  for (std::size_t w = 0; w < windows.size(); ++w) {
    const PositionLineSegment& a = *windows[w].start;
    const PositionLineSegment& b = *windows[w].end;
    if (a.acc_length <= distance && distance <= b.acc_length) {
      const double span = b.acc_length - a.acc_length;
      // Repeated vertices give a window of no length; a distance in it lies at its start.
      const double t = span > 0.0 ? (distance - a.acc_length) / span : 0.0;
      return Located{w + 1, t * (b.x - a.x) + a.x, t * (b.y - a.y) + a.y};
    }
  }
  return std::nullopt;
}

std::expected<void, kel_geometry::ErrorReport> project(
    const PositionLine& line, double start_segment_length, double start_depth,
    double end_segment_length, double end_depth, std::span<const PositionWindow> windows,
    const Gating& gating, std::vector<kel_geometry::Point>& points) {
  points.clear();
  auto s = apply_gating(gating, start_segment_length);
  if (!s) return std::unexpected(std::move(s.error()));
  auto e = apply_gating(gating, end_segment_length);
  if (!e) return std::unexpected(std::move(e.error()));
  const std::optional<Located> start = locate(windows, *s);
  if (!start) {
    return std::unexpected(
        kel_geometry::ErrorReport::message("Start of profile line outside of position line."));
  }
  const std::optional<Located> end = locate(windows, *e);
  if (!end) {
    return std::unexpected(
        kel_geometry::ErrorReport::message("End of profile line outside of position line."));
  }
  if (start_depth == end_depth && start->x == end->x && start->y == end->y) {
    points.push_back({start->x, start->y, start_depth});
    return {};
  }
  const std::size_t i = start->window;
  const std::size_t k = end->window;
  points.push_back({start->x, start->y, start_depth});
  auto inner = [&](std::size_t index) {
    const PositionLineSegment& v = line.segments[index];
    const double depth =
        ((v.acc_length - *s) / (*e - *s)) * (end_depth - start_depth) + start_depth;
    points.push_back({v.x, v.y, depth});
  };
  if (i < k) {
    for (std::size_t index = i; index < k; ++index) inner(index);
  } else if (i > k) {
    for (std::size_t index = i - 1; index >= k; --index) inner(index);
  }
  points.push_back({end->x, end->y, end_depth});
  return {};
}
}  // namespace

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
  const double factor = extent > length ? length / extent : 1.0;
  return std::visit(
      Overloaded{
          [&](const gate_kinds::AbsoluteScale&) -> Gating {
            return gatings::ScaleTo{factor, length};
          },
          [&](const gate_kinds::ScaleWithMargin& kind) -> Gating {
            return gatings::ScaleToWithMargin{factor, (kind.margin + 1.0) * length, length};
          },
          [&](const gate_kinds::CutoffWithMargin& kind) -> Gating {
            return gatings::CutoffWithMargin{length, (kind.margin + 1.0) * length};
          },
      },
      gate_kind);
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
            if (distance > g.tolerated_length) return outside(gating, g.tolerated_length, distance);
            return scaled(distance, g.factor, g.line_length);
          },
          [&](const gatings::CutoffWithMargin& g)
              -> std::expected<double, kel_geometry::ErrorReport> {
            if (distance > g.tolerated_length) return outside(gating, g.tolerated_length, distance);
            return distance > g.line_length ? g.line_length : distance;
          },
      },
      gating);
}

std::expected<void, kel_geometry::ErrorReport> project_point_into(
    const PositionLine& line, double start_segment_length, double start_depth,
    double end_segment_length, double end_depth, std::span<const PositionWindow> position_windows,
    const Gating& gating, std::vector<kel_geometry::Point>& points) {
  if (!kel_helper::tracing::enabled()) {
    return project(line, start_segment_length, start_depth, end_segment_length, end_depth,
                   position_windows, gating, points);
  }
  kel_helper::tracing::Span span("project_point_to_position_line");
  kel_helper::tracing::event(kel_helper::tracing::Level::trace, trace_target,
                             "start_segment_length={} start_depth={} end_segment_length={} "
                             "end_depth={} gating={}",
                             trace_float(start_segment_length), trace_float(start_depth),
                             trace_float(end_segment_length), trace_float(end_depth),
                             gating_text(gating));
  auto projected = project(line, start_segment_length, start_depth, end_segment_length, end_depth,
                           position_windows, gating, points);
  if (!projected) {
    points.clear();
    kel_helper::tracing::event(kel_helper::tracing::Level::error, trace_target, "error={}",
                               projected.error().text());
  }
  return projected;
}

std::expected<std::vector<kel_geometry::Point>, kel_geometry::ErrorReport>
project_point_to_position_line(const PositionLine& line, double start_segment_length,
                               double start_depth, double end_segment_length, double end_depth,
                               std::span<const PositionWindow> position_windows,
                               const Gating& gating) {
  std::vector<kel_geometry::Point> points;
  auto projected = project_point_into(line, start_segment_length, start_depth, end_segment_length,
                                      end_depth, position_windows, gating, points);
  if (!projected) return std::unexpected(std::move(projected.error()));
  return points;
}

}  // namespace kel_parsers::gdal_based
