// Placing one stretch of a section line whose ends are already gated: where a distance lies on
// the position line, and the placed points from one end to the other.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <variant>

#include "kel_geometry/records.hpp"
#include "kel_parsers/gdal_based/gating.hpp"
#include "kel_parsers/gdal_based/position_line.hpp"

namespace kel_parsers::gdal_based {

inline constexpr std::string_view start_outside_text =
    "Start of profile line outside of position line.";
inline constexpr std::string_view end_outside_text =
    "End of profile line outside of position line.";

// The line check of one section line, resolved once for the many distances of its points:
// `pass` gives what `apply_gating` gives, and none where it fails (which then tells why).
class GateCheck {
 public:
  explicit GateCheck(const Gating& gating) {
    if (const auto* g = std::get_if<gatings::ScaleTo>(&gating)) {
      factor_ = g->factor;
      line_length_ = g->line_length;
    } else if (const auto* g = std::get_if<gatings::ScaleToWithMargin>(&gating)) {
      factor_ = g->factor;
      line_length_ = g->line_length;
      tolerated_ = g->tolerated_length;
    } else if (const auto* g = std::get_if<gatings::CutoffWithMargin>(&gating)) {
      line_length_ = g->line_length;
      tolerated_ = g->tolerated_length;
      cutoff_ = true;
    }
  }

  [[nodiscard]] std::optional<double> pass(double distance) const {
    if (tolerated_ && distance > *tolerated_) return std::nullopt;
    if (cutoff_) return distance > line_length_ ? line_length_ : distance;
    const double result = distance * factor_;
    return factor_ < 1.0 && result > line_length_ ? line_length_ : result;
  }

 private:
  double factor_ = 1.0;
  double line_length_ = 0.0;
  std::optional<double> tolerated_;
  bool cutoff_ = false;
};

// A distance's place on the position line: the window holding it (1-based) and its map
// coordinates there.
struct LinePlace {
  std::size_t window = 0;
  double x = 0.0;
  double y = 0.0;
};

// The first window whose range holds the distance; none for a distance outside the line (and for
// NaN, which no range holds). The accumulated lengths never decrease, so the first window whose
// end reaches the distance is found by halving instead of walking the line from its start.
inline std::optional<LinePlace> locate_on_line(std::span<const PositionWindow> windows,
                                               double distance) {
  std::size_t first = 0;
  std::size_t count = windows.size();
  while (count > 0) {
    const std::size_t half = count / 2;
    if (windows[first + half].end->acc_length < distance) {
      first += half + 1;
      count -= half + 1;
    } else {
      count = half;
    }
  }
  if (first == windows.size()) return std::nullopt;
  const PositionLineSegment& a = *windows[first].start;
  const PositionLineSegment& b = *windows[first].end;
  // Every earlier window ends before the distance, so only this one can hold it.
  if (!(a.acc_length <= distance && distance <= b.acc_length)) return std::nullopt;
  const double span = b.acc_length - a.acc_length;
  // Repeated vertices give a window of no length; a distance in it lies at its start.
  const double t = span > 0.0 ? (distance - a.acc_length) / span : 0.0;
  return LinePlace{first + 1, t * (b.x - a.x) + a.x, t * (b.y - a.y) + a.y};
}

// The same into `place`, trying the window `hint` names (and the one after it) before searching:
// the points of a section line mostly follow each other along the position line. `hint` is
// updated to the window found. The hinted window is taken only when it is certainly the first to
// hold the distance, so the answer is always the search's. False for a distance off the line.
[[gnu::always_inline]] inline bool locate_near(std::span<const PositionWindow> windows,
                                               double distance, std::size_t& hint,
                                               LinePlace& place) {
  for (std::size_t w = hint; w < windows.size() && w <= hint + 1; ++w) {
    const PositionLineSegment& a = *windows[w].start;
    const PositionLineSegment& b = *windows[w].end;
    // A distance beyond the window's start cannot lie in an earlier window, whose ends lie at or
    // before that start.
    if (a.acc_length < distance && distance <= b.acc_length) {
      hint = w;
      const double t = (distance - a.acc_length) / (b.acc_length - a.acc_length);
      place = LinePlace{w + 1, t * (b.x - a.x) + a.x, t * (b.y - a.y) + a.y};
      return true;
    }
  }
  const std::optional<LinePlace> found = locate_on_line(windows, distance);
  if (!found) return false;
  hint = found->window - 1;
  place = *found;
  return true;
}

// Whether a stretch hands over its start point. A stretch that follows another one of the same
// section line starts where that one ended, so its start would only repeat that point.
enum class StretchStart { emit, skip };

// Hands `emit` the placed points of the stretch from (start distance s, start depth) to (end
// distance e, end depth), in order: the start, the position line's vertices between the two
// windows with depths interpolated over the distance, the end; a single point when both ends
// fall on one place at one depth. Stops early when `emit` returns false.
template <typename Emit>
void place_stretch(const PositionLine& line, double s, double start_depth, const LinePlace& start,
                   double e, double end_depth, const LinePlace& end, Emit&& emit,
                   StretchStart start_point = StretchStart::emit) {
  const kel_geometry::Point first{start.x, start.y, start_depth};
  // The depths are known before the places are computed, so they are compared first: most
  // stretches are decided without waiting for the places.
  if (start_depth == end_depth) [[unlikely]] {
    if (start.x == end.x && start.y == end.y) {
      if (start_point == StretchStart::emit) emit(first);
      return;
    }
  }
  if (start_point == StretchStart::emit && !emit(first)) return;
  const auto inner = [&](std::size_t index) {
    const PositionLineSegment& v = line.segments[index];
    const double depth = ((v.acc_length - s) / (e - s)) * (end_depth - start_depth) + start_depth;
    return emit(kel_geometry::Point{v.x, v.y, depth});
  };
  const std::size_t i = start.window;
  const std::size_t k = end.window;
  if (i < k) {
    for (std::size_t index = i; index < k; ++index) {
      if (!inner(index)) return;
    }
  } else if (i > k) {
    for (std::size_t index = i - 1; index >= k; --index) {
      if (!inner(index)) return;
    }
  }
  emit(kel_geometry::Point{end.x, end.y, end_depth});
}

}  // namespace kel_parsers::gdal_based
