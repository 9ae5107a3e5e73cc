// Distances of traces from their grid nodes and the node step they are judged by.
#include "grid_nodes.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "kel_helper/tracing.hpp"

namespace kel_parsers::segy::detail {

// Starts at placement.origin, the node of the lowest crossline and inline, and goes one u step per
// crossline number and one v step per inline number. With min_xline 5, a trace on crossline 7 lies
// two u steps along.
double distance_to_node(const GridPlacement& placement, const LineRanges& lines,
                        const ::segy::Trace& trace, const std::array<double, 2>& position) {
  // The difference is taken in 64 bits, so line numbers at opposite ends of the 32-bit range do
  // not overflow.
  const double dxl = lines_between(lines.min_xline, trace.crossline_no);
  const double dil = lines_between(lines.min_inline, trace.inline_no);
  const double node_x = placement.origin.x + dxl * placement.u.u + dil * placement.v.u;
  const double node_y = placement.origin.y + dxl * placement.u.v + dil * placement.v.v;
  const double d = std::hypot(position[0] - node_x, position[1] - node_y);
  // A NaN compares false with every bound and could pass as not being farther; infinity exceeds
  // any finite one.
  return std::isnan(d) ? std::numeric_limits<double>::infinity() : d;
}

double half_node_step(const GridPlacement& placement, const LineRanges& lines) {
  // An axis with a single line never enters the minimum, as its vector separates no two nodes.
  // With one line on both axes, the infinity stays and no finite distance exceeds the bound.
  double step = std::numeric_limits<double>::infinity();
  if (lines.max_xline != lines.min_xline) {
    step = std::min(step, std::hypot(placement.u.u, placement.u.v));
  }
  if (lines.max_inline != lines.min_inline) {
    step = std::min(step, std::hypot(placement.v.u, placement.v.v));
  }
  return step / 2;
}

std::string_view length_unit(const ::segy::BinHeader& bin) {
  return bin.measurement_system == ::segy::MeasurementSystem::Meters ||
                 bin.measurement_system == ::segy::MeasurementSystem::Feet
             ? " m"
             : " coordinate units";
}

std::string length_text(double length, std::string_view unit) {
  // Zero, negative and NaN lengths fail this test too and take the two-decimal form, which keeps
  // them away from the logarithm below.
  if (!(length > 0 && length < 0.1)) return fmt::format("{:.2f}{}", length, unit);
  // Two significant digits: the first is at decimal place ceil(-log10(length)).
  constexpr int kMostDecimals = 12;
  // For 0.0071 the negated logarithm is about 2.15, which rounds up to 3, and the second digit
  // makes it 4 decimals. The cap bounds the text for tiny lengths, so 1e-15 prints as zeros.
  const int decimals =
      std::min(kMostDecimals, static_cast<int>(std::ceil(-std::log10(length))) + 1);
  return fmt::format("{:.{}f}{}", length, decimals, unit);
}

std::string trace_name(const ::segy::Trace& trace, const std::array<double, 2>& position) {
  return fmt::format("trace at inline {}, crossline {} (X {:.2f}, Y {:.2f})", trace.inline_no,
                     trace.crossline_no, position[0], position[1]);
}

void warn_of_grid(std::string message) {
  kel_helper::tracing::emit(kel_helper::tracing::Level::warn, "kel_parsers::segy",
                            std::move(message));
}

void note_of_grid(std::string message) {
  kel_helper::tracing::emit(kel_helper::tracing::Level::info, "kel_parsers::segy",
                            std::move(message));
}

}  // namespace kel_parsers::segy::detail
