// The check of a grid placement against every trace: which traces lie far off the others, and
// whether the corner vectors or the fit of the traces places the grid.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "grid_nodes.hpp"
#include "kel_parsers/lib/parser_error.hpp"
#include "kel_parsers/segy/grid_fit.hpp"
#include "kel_parsers/segy/trace_placement.hpp"

namespace kel_parsers::segy {
namespace {

using detail::at_zero;
using detail::distance_to_node;
using detail::fit_traces;
using detail::half_node_step;
using detail::LineIncrements;
using detail::trace_name;
using kel_geometry::ErrorReport;
using ::segy::SegyFile;
using ::segy::Trace;

// A trace whose distance from a fit of all traces is this many times the median distance lies
// far off the others. Rounded coordinates spread the distances of a regular survey over a few
// times their median; a trace with a wrong scalar or a wrong line number lies hundreds of times
// beyond.
constexpr double kFarOffMedians = 10.0;

// How much farther than the fit, in node steps, the corner vectors may leave the traces: on a
// sound survey the two differ by a fraction of the coordinates' rounding, which the corner
// vectors carry from three traces across the survey and the fit spreads over all of them.
constexpr double kCornerSlack = 0.1;

// The median of distances to within 1/16 of a decade, in fixed memory: a count per bin of a
// logarithmic scale, each bin answering with its upper end.
class MedianEstimate {
 public:
  void add(double distance) {
    ++n_;
    ++counts_[bin_of(distance)];
  }

  double median() const {
    if (n_ == 0) return 0;
    std::uint64_t below = 0;
    for (std::size_t i = 0; i < counts_.size(); ++i) {
      below += counts_[i];
      if (2 * below >= n_) return upper_end(i);
    }
    return std::numeric_limits<double>::infinity();
  }

 private:
  static constexpr int kPerDecade = 16;
  static constexpr int kLowestDecade = -9;
  static constexpr double kLowest = 1e-9;  // 10^kLowestDecade
  static constexpr int kDecades = 22;
  // Bin 0 below kLowest, the last at and beyond 10^(kLowestDecade + kDecades).
  static constexpr std::size_t kBins = kDecades * kPerDecade + 2;

  static std::size_t bin_of(double distance) {
    if (std::isnan(distance)) return kBins - 1;
    if (!(distance >= kLowest)) return 0;
    const double scaled = (std::log10(distance) - kLowestDecade) * kPerDecade;
    if (!(scaled < static_cast<double>(kBins - 2))) return kBins - 1;
    return static_cast<std::size_t>(scaled) + 1;
  }

  static double upper_end(std::size_t bin) {
    if (bin + 1 >= kBins) return std::numeric_limits<double>::infinity();
    return std::pow(10.0, kLowestDecade + static_cast<double>(bin) / kPerDecade);
  }

  std::uint64_t n_ = 0;
  std::array<std::uint64_t, kBins> counts_{};
};

// Where a trace stands against a fit of the traces that are not at (0, 0): sound where it lies as
// near its node as the others do, left out where it lies far off the others, kept otherwise.
enum class Standing { left_out, kept, sound };

class TraceJudge {
 public:
  TraceJudge(const SegyFile& segy, const LineRanges& lines, const GridPlacement& fit,
             const LineIncrements& increments)
      : segy_(&segy), lines_(&lines), fit_(fit) {
    MedianEstimate median;
    double farthest = 0;
    for (const Trace& trace : segy.traces()) {
      const double d = residual(trace);
      // Dead traces are no measure of how near the others lie.
      if (!at_zero(trace)) median.add(d);
      farthest = std::max(farthest, d);
    }
    sound_ = kFarOffMedians * median.median();
    // A trace within half a node step of the fit is never far off, however close to it the
    // others lie.
    far_off_ = std::max(sound_, half_node_step(fit, increments));
    any_far_off_ = !(farthest <= far_off_);
  }

  Standing standing(const Trace& trace) const {
    const double d = residual(trace);
    if (!(d <= far_off_)) return Standing::left_out;
    return d <= sound_ ? Standing::sound : Standing::kept;
  }

  bool leaves_out_any() const { return any_far_off_; }
  double far_off() const { return far_off_; }

 private:
  double residual(const Trace& trace) const {
    return distance_to_node(fit_, *lines_, trace,
                            trace_horizontal_position(trace, segy_->bin_header()));
  }

  const SegyFile* segy_;
  const LineRanges* lines_;
  GridPlacement fit_;
  double sound_ = 0;
  double far_off_ = 0;
  bool any_far_off_ = false;
};

// The trace farthest from its node among those measured.
struct Farthest {
  const Trace* trace = nullptr;
  std::array<double, 2> position{};
  double distance = -1;

  void add(const Trace& candidate, const std::array<double, 2>& at, double d) {
    if (d > distance) *this = {&candidate, at, d};
  }
};

struct Measurement {
  Farthest kept;  // of every trace kept, the sound ones among them
  Farthest sound;
  Farthest left_out;
  std::uint64_t left_out_count = 0;
  double bound = 0;

  bool within_bound() const { return kept.trace == nullptr || kept.distance <= bound; }
};

// One pass over the trace headers: the farthest traces of each standing under `placement`.
template <typename StandingOf>
Measurement measure(const SegyFile& segy, const LineRanges& lines, const GridPlacement& placement,
                    const LineIncrements& increments, StandingOf standing_of) {
  const auto& bin = segy.bin_header();
  Measurement m;
  for (const Trace& trace : segy.traces()) {
    const auto position = trace_horizontal_position(trace, bin);
    const double d = distance_to_node(placement, lines, trace, position);
    switch (standing_of(trace)) {
      case Standing::left_out:
        ++m.left_out_count;
        m.left_out.add(trace, position, d);
        break;
      case Standing::sound:
        m.sound.add(trace, position, d);
        [[fallthrough]];
      case Standing::kept:
        m.kept.add(trace, position, d);
        break;
    }
  }
  m.bound = half_node_step(placement, increments);
  return m;
}

// "the trace at inline 5, crossline 7 (X 1040.00, Y 2105.00) lies 25.00 m from its grid node"
std::string trace_text(const Farthest& farthest, std::string_view unit) {
  return fmt::format("the {} lies {:.2f}{} from its grid node",
                     trace_name(*farthest.trace, farthest.position), farthest.distance, unit);
}

ErrorReport not_a_regular_grid(const Measurement& m, std::string_view unit) {
  std::string message = fmt::format(
      "Error creating grid from SEG-Y: the traces do not lie on a regular grid: {}, more than "
      "half the node step ({:.2f}{})",
      trace_text(m.kept, unit), m.bound, unit);
  if (m.left_out_count == 1) {
    message += ", even with the trace far off the others left out";
  } else if (m.left_out_count > 1) {
    message +=
        fmt::format(", even with the {} traces far off the others left out", m.left_out_count);
  }
  return report_from_parser_error(parser_errors::InvalidGeometry{"SEGY 3D", std::move(message)});
}

// Why the fit replaced the corner vectors: the corner trace farthest from the node the fit gives
// it, and the trace the corner vectors would have left farthest from its node.
std::string corners_replaced_text(const SegyFile& segy, const LineRanges& lines,
                                  const CornerTraces& corners, const GridPlacement& fit,
                                  const Measurement& by_fit, const Measurement& by_corners,
                                  std::string_view unit) {
  Farthest off;
  for (const Trace* corner : {corners.origin, corners.far_xline, corners.far_inline}) {
    if (corner == nullptr) continue;
    const auto position = trace_horizontal_position(*corner, segy.bin_header());
    off.add(*corner, position, distance_to_node(fit, lines, *corner, position));
  }
  std::string text = " rather than by its corner traces";
  if (off.trace != nullptr) {
    text += fmt::format(": the corner {} lies {:.2f}{} from the node the fit gives it",
                        trace_name(*off.trace, off.position), off.distance, unit);
  }
  if (!by_corners.within_bound()) {
    return text + fmt::format(
                      ", and the corner traces would leave the {} {:.2f}{} from its grid node, "
                      "more than half the node step ({:.2f}{})",
                      trace_name(*by_corners.kept.trace, by_corners.kept.position),
                      by_corners.kept.distance, unit, by_corners.bound, unit);
  }
  if (by_corners.sound.trace == nullptr) return text;
  return text +
         fmt::format(
             ", and the corner traces would leave the {} {:.2f}{} from its grid node where the "
             "fit leaves no trace that lies on the grid farther than {:.2f}{}",
             trace_name(*by_corners.sound.trace, by_corners.sound.position),
             by_corners.sound.distance, unit, std::max(by_fit.sound.distance, 0.0), unit);
}

// "; 3 of 961 traces lie far off the others (…) and are left out of the placement, …"
std::string left_out_text(const Measurement& m, std::uint64_t traces, double far_off,
                          std::string_view unit) {
  return fmt::format(
      "; {} of {} traces lie far off the others (more than {:.2f}{} from a fit of all traces but "
      "those at (0, 0)) and are left out of the placement, their samples imported at their nodes "
      "where no other trace lies on the node; of those, {}",
      m.left_out_count, traces, far_off, unit, trace_text(m.left_out, unit));
}

}  // namespace

std::expected<GridPlacement, ErrorReport> checked_grid_placement(
    const SegyFile& segy, const LineRanges& lines, const GridPlacement& placement,
    const std::optional<CornerTraces>& corners) {
  const std::string_view unit = detail::length_unit(segy.bin_header());
  const LineIncrements increments = detail::line_increments(segy);
  // Without a fit to judge the traces by, the placement alone must hold every trace.
  const auto placement_alone = [&]() -> std::expected<GridPlacement, ErrorReport> {
    const Measurement alone =
        measure(segy, lines, placement, increments, [](const Trace&) { return Standing::kept; });
    if (alone.within_bound()) return placement;
    return std::unexpected(not_a_regular_grid(alone, unit));
  };
  // Which traces lie far off the others is judged against a fit that traces at zero cannot pull.
  const auto robust = fit_traces(segy, lines, [](const Trace& t) { return !at_zero(t); });
  if (!robust) return placement_alone();
  const TraceJudge judge(segy, lines, *robust, increments);
  const auto standing = [&](const Trace& trace) { return judge.standing(trace); };
  const auto fit =
      judge.leaves_out_any()
          ? fit_traces(segy, lines,
                       [&](const Trace& t) { return standing(t) != Standing::left_out; })
          : robust;
  if (!fit) return placement_alone();
  const Measurement by_fit = measure(segy, lines, *fit, increments, standing);
  const auto warn = [&](const Measurement& m, std::string placed) {
    if (m.left_out_count > 0) {
      placed += left_out_text(m, segy.trace_count(), judge.far_off(), unit);
    }
    detail::warn_of_grid(std::move(placed));
  };

  if (corners) {
    const Measurement by_corners = measure(segy, lines, placement, increments, standing);
    // A tenth of the smaller node step.
    const double slack = kCornerSlack * 2 * by_fit.bound;
    if (by_corners.within_bound() &&
        (by_corners.sound.distance <= by_fit.sound.distance + slack || !by_fit.within_bound())) {
      if (by_corners.left_out_count > 0) warn(by_corners, "SEG-Y grid placed by its corner traces");
      return placement;
    }
    if (!by_fit.within_bound()) return std::unexpected(not_a_regular_grid(by_fit, unit));
    warn(by_fit, "SEG-Y grid placed by a fit of the traces" +
                     corners_replaced_text(segy, lines, *corners, *fit, by_fit, by_corners, unit));
    return *fit;
  }
  if (!by_fit.within_bound()) return std::unexpected(not_a_regular_grid(by_fit, unit));
  if (by_fit.left_out_count > 0) warn(by_fit, "SEG-Y grid placed by a fit of the traces");
  return *fit;
}

}  // namespace kel_parsers::segy
