// Least-squares fit of x = x0 + a·crossline + b·inline and y = y0 + c·crossline + d·inline over
// the traces, streamed in one pass; and the check of a placement against every trace, with one
// refit that leaves out the traces far off the others.
#include "kel_parsers/segy/grid_fit.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <string>

#include "kel_helper/tracing.hpp"
#include "kel_parsers/lib/parser_error.hpp"
#include "kel_parsers/segy/trace_placement.hpp"

namespace kel_parsers::segy {
namespace {

using kel_geometry::ErrorReport;
using kel_helper::tracing::Level;
using ::segy::SegyFile;
using ::segy::Trace;

constexpr std::string_view kGridTarget = "kel_parsers::segy::segy_grid";

// A fit whose line numbers are this close to collinear, relative to their spread, is refused
// rather than trusted.
constexpr double kCollinearity = 1e-9;

// A trace whose distance from a fit of all traces is this many times the median distance lies
// far off the others. Rounded coordinates spread the distances of a regular survey over a few
// times their median; a trace with a wrong scalar or a wrong line number lies hundreds of times
// beyond.
constexpr double kFarOffMedians = 10.0;

// Sums over the traces of line numbers and positions, each taken relative to the first trace:
// differences stay within the survey's extent however far from zero its coordinates lie, so the
// sums of products keep their precision.
class FitSums {
 public:
  void add(double xl, double il, double x, double y) {
    n_ += 1;
    xl_ += xl;
    il_ += il;
    x_ += x;
    y_ += y;
    xl_xl_ += xl * xl;
    xl_il_ += xl * il;
    il_il_ += il * il;
    xl_x_ += xl * x;
    il_x_ += il * x;
    xl_y_ += xl * y;
    il_y_ += il * y;
  }

  struct Solution {
    // The fitted position, relative to the first trace, at the mean line numbers.
    std::array<double, 2> mean_position;
    std::array<double, 2> mean_lines;  // crossline, inline
    std::array<double, 2> per_xline;
    std::array<double, 2> per_inline;
  };

  // The normal equations of the centred data: the intercept drops out and leaves one 2x2 system
  // per coordinate.
  std::optional<Solution> solve() const {
    if (n_ == 0) return std::nullopt;
    const double sxx = xl_xl_ - xl_ * xl_ / n_;
    const double sxi = xl_il_ - xl_ * il_ / n_;
    const double sii = il_il_ - il_ * il_ / n_;
    const double det = sxx * sii - sxi * sxi;
    if (!(det > kCollinearity * sxx * sii)) return std::nullopt;
    const std::array<double, 2> x_by_xline{xl_x_ - xl_ * x_ / n_, xl_y_ - xl_ * y_ / n_};
    const std::array<double, 2> x_by_inline{il_x_ - il_ * x_ / n_, il_y_ - il_ * y_ / n_};
    Solution solution{{x_ / n_, y_ / n_}, {xl_ / n_, il_ / n_}, {}, {}};
    for (std::size_t c = 0; c < 2; ++c) {
      solution.per_xline[c] = (sii * x_by_xline[c] - sxi * x_by_inline[c]) / det;
      solution.per_inline[c] = (sxx * x_by_inline[c] - sxi * x_by_xline[c]) / det;
    }
    return solution;
  }

 private:
  double n_ = 0;
  double xl_ = 0;
  double il_ = 0;
  double x_ = 0;
  double y_ = 0;
  double xl_xl_ = 0;
  double xl_il_ = 0;
  double il_il_ = 0;
  double xl_x_ = 0;
  double il_x_ = 0;
  double xl_y_ = 0;
  double il_y_ = 0;
};

double lines_between(std::int32_t from, std::int32_t to) {
  return static_cast<double>(std::int64_t{to} - from);
}

// The fit of the traces that `keep` accepts, relative to the first of them.
template <typename Keep>
std::optional<GridPlacement> fit_traces(const SegyFile& segy, const LineRanges& lines, Keep keep) {
  const auto& bin = segy.bin_header();
  const Trace* first = nullptr;
  std::array<double, 2> base{};
  FitSums sums;
  for (const Trace& trace : segy.traces()) {
    if (!keep(trace)) continue;
    const auto p = trace_horizontal_position(trace, bin);
    if (first == nullptr) {
      first = &trace;
      base = p;
    }
    sums.add(lines_between(first->crossline_no, trace.crossline_no),
             lines_between(first->inline_no, trace.inline_no), p[0] - base[0], p[1] - base[1]);
  }
  if (first == nullptr) return std::nullopt;
  const auto fit = sums.solve();
  if (!fit) return std::nullopt;
  // From the mean line numbers back to the smallest ones.
  const double to_min_xline =
      lines_between(first->crossline_no, lines.min_xline) - fit->mean_lines[0];
  const double to_min_inline =
      lines_between(first->inline_no, lines.min_inline) - fit->mean_lines[1];
  std::array<double, 2> origin{};
  for (std::size_t c = 0; c < 2; ++c) {
    origin[c] = base[c] + fit->mean_position[c] + to_min_xline * fit->per_xline[c] +
                to_min_inline * fit->per_inline[c];
  }
  return GridPlacement{{origin[0], origin[1], 0.0},
                       {fit->per_xline[0], fit->per_xline[1], 0.0},
                       {fit->per_inline[0], fit->per_inline[1], 0.0}};
}

// Dead traces often keep coordinates of zero.
bool at_zero(const Trace& trace) {
  return trace.x_ensemble == 0 && trace.y_ensemble == 0;
}

// The horizontal distance of the trace from the node of its lines; infinite where the placement
// gives no number.
double distance_to_node(const GridPlacement& placement, const LineRanges& lines, const Trace& trace,
                        const std::array<double, 2>& position) {
  const double dxl = lines_between(lines.min_xline, trace.crossline_no);
  const double dil = lines_between(lines.min_inline, trace.inline_no);
  const double node_x = placement.origin.x + dxl * placement.u.u + dil * placement.v.u;
  const double node_y = placement.origin.y + dxl * placement.u.v + dil * placement.v.v;
  const double d = std::hypot(position[0] - node_x, position[1] - node_y);
  return std::isnan(d) ? std::numeric_limits<double>::infinity() : d;
}

// The survey's line increments: the greatest common divisor of every trace's line numbers'
// distance from the first trace's; 0 along an axis that has a single line.
struct LineIncrements {
  std::uint64_t xline = 0;
  std::uint64_t inline_no = 0;

  void add(const Trace& first, const Trace& trace) {
    xline = std::gcd(xline, lines_apart(first.crossline_no, trace.crossline_no));
    inline_no = std::gcd(inline_no, lines_apart(first.inline_no, trace.inline_no));
  }

 private:
  static std::uint64_t lines_apart(std::int32_t a, std::int32_t b) {
    const std::int64_t d = std::int64_t{b} - a;
    return static_cast<std::uint64_t>(d < 0 ? -d : d);
  }
};

// Half the distance between neighbouring nodes that hold traces, the smaller of the two axes';
// infinite for a single trace.
double half_node_step(const GridPlacement& placement, const LineIncrements& increments) {
  double step = std::numeric_limits<double>::infinity();
  if (increments.xline > 0) {
    step = std::min(
        step, std::hypot(placement.u.u, placement.u.v) * static_cast<double>(increments.xline));
  }
  if (increments.inline_no > 0) {
    step = std::min(
        step, std::hypot(placement.v.u, placement.v.v) * static_cast<double>(increments.inline_no));
  }
  return step / 2;
}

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
  Farthest farthest;  // of the traces kept
  Farthest farthest_left_out;
  std::uint64_t left_out = 0;
  LineIncrements increments;
  double bound = 0;

  bool within_bound() const { return farthest.trace == nullptr || farthest.distance <= bound; }
};

// One pass over the trace headers: the farthest of the traces `keep` accepts and of those it
// leaves out, and the line increments of all traces.
template <typename Keep>
Measurement measure(const SegyFile& segy, const LineRanges& lines, const GridPlacement& placement,
                    Keep keep) {
  const auto& bin = segy.bin_header();
  Measurement m;
  const Trace* first = segy.trace(0);
  if (first == nullptr) return m;
  for (const Trace& trace : segy.traces()) {
    m.increments.add(*first, trace);
    const auto position = trace_horizontal_position(trace, bin);
    const double d = distance_to_node(placement, lines, trace, position);
    if (keep(trace)) {
      m.farthest.add(trace, position, d);
    } else {
      ++m.left_out;
      m.farthest_left_out.add(trace, position, d);
    }
  }
  m.bound = half_node_step(placement, m.increments);
  return m;
}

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

// Feet are converted to metres when a trace is placed; other files keep their own unit.
std::string_view length_unit(const ::segy::BinHeader& bin) {
  return bin.measurement_system == ::segy::MeasurementSystem::Meters ||
                 bin.measurement_system == ::segy::MeasurementSystem::Feet
             ? " m"
             : " coordinate units";
}

// "the trace at inline 5, crossline 7 (X 1040.00, Y 2105.00) lies 25.00 m from its grid node"
std::string trace_text(const Farthest& farthest, std::string_view unit) {
  const Trace& trace = *farthest.trace;
  return fmt::format(
      "the trace at inline {}, crossline {} (X {:.2f}, Y {:.2f}) lies {:.2f}{} from its grid node",
      trace.inline_no, trace.crossline_no, farthest.position[0], farthest.position[1],
      farthest.distance, unit);
}

std::string farthest_text(const Measurement& m, std::string_view unit) {
  return fmt::format("{}, more than half the node step ({:.2f}{})", trace_text(m.farthest, unit),
                     m.bound, unit);
}

ErrorReport not_a_regular_grid(const Measurement& m, std::string_view unit) {
  std::string message =
      "Error creating grid from SEG-Y: the traces do not lie on a regular grid: " +
      farthest_text(m, unit);
  if (m.left_out == 1) {
    message += ", even with the trace far off the others left out";
  } else if (m.left_out > 1) {
    message += fmt::format(", even with the {} traces far off the others left out", m.left_out);
  }
  return report_from_parser_error(parser_errors::InvalidGeometry{"SEGY 3D", std::move(message)});
}

}  // namespace

std::optional<GridPlacement> fit_grid_to_traces(const SegyFile& segy, const LineRanges& lines) {
  return fit_traces(segy, lines, [](const Trace&) { return true; });
}

std::expected<GridPlacement, ErrorReport> checked_grid_placement(const SegyFile& segy,
                                                                 const LineRanges& lines,
                                                                 const GridPlacement& placement) {
  const auto all = [](const Trace&) { return true; };
  const Measurement first = measure(segy, lines, placement, all);
  if (first.within_bound()) return placement;
  const std::string_view unit = length_unit(segy.bin_header());

  // Which traces lie far off the others is judged against a fit that traces at zero cannot pull.
  const auto robust = fit_traces(segy, lines, [](const Trace& t) { return !at_zero(t); });
  if (!robust) return std::unexpected(not_a_regular_grid(first, unit));
  const auto& bin = segy.bin_header();
  const auto residual = [&](const Trace& trace) {
    return distance_to_node(*robust, lines, trace, trace_horizontal_position(trace, bin));
  };
  MedianEstimate median;
  for (const Trace& trace : segy.traces()) {
    if (!at_zero(trace)) median.add(residual(trace));
  }
  // A trace within half a node step of the robust fit is never far off, however close to it
  // the others lie.
  const double limit =
      std::max(kFarOffMedians * median.median(), half_node_step(*robust, first.increments));
  const auto near = [&](const Trace& trace) { return residual(trace) <= limit; };
  const auto refit = fit_traces(segy, lines, near);
  if (!refit) return std::unexpected(not_a_regular_grid(first, unit));
  const Measurement second = measure(segy, lines, *refit, near);
  if (!second.within_bound()) {
    return std::unexpected(not_a_regular_grid(second, unit));
  }
  if (kel_helper::tracing::enabled()) {
    std::string message = fmt::format(
        "SEG-Y grid placed by a fit of the traces, as its first placement left {}; {} of {} "
        "traces lie far off the others (more than {:.2f}{} from a fit of all traces but those at "
        "(0, 0)) and are left out of the placement, their samples kept at their nodes",
        farthest_text(first, unit), second.left_out, segy.trace_count(), limit, unit);
    if (second.farthest_left_out.trace != nullptr) {
      message += "; of those, " + trace_text(second.farthest_left_out, unit);
    }
    kel_helper::tracing::emit(Level::warn, kGridTarget, std::move(message));
  }
  return *refit;
}

}  // namespace kel_parsers::segy
