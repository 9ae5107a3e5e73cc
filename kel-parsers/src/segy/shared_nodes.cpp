// The choice among traces that claim one grid node: by their distance from it, as the placement
// check measures it, against their coordinates' precision.
#include "kel_parsers/segy/shared_nodes.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string>
#include <unordered_map>
#include <utility>

#include "grid_nodes.hpp"
#include "kel_parsers/lib/parser_error.hpp"
#include "survey_points.hpp"

namespace kel_parsers::segy {
namespace {

using kel_geometry::ErrorReport;
using ::segy::SegyFile;
using ::segy::Trace;

// A claimant of a node, where it lies, how far from the node and how far its coordinates'
// precision allows: at the unit of its scalar, and at the unit the survey's coordinates are
// written at, which the placement falls back on (whole metres at a centimetre scalar).
struct Claimant {
  const Trace* trace;
  std::size_t number;  // its place in the file, counted from 1
  std::array<double, 2> position;
  double distance;
  std::array<double, 2> tolerances;  // by its scalar, as written
  // The one of them the node's claimants are judged by.
  double tolerance = 0;

  bool within_precision() const { return distance <= tolerance; }
};

// "no.12 (X 1040.00, Y 2105.00)"
std::string numbered(const Claimant& c) {
  return fmt::format("no.{} (X {:.2f}, Y {:.2f})", c.number, c.position[0], c.position[1]);
}

// How near a trace must lie to the node to hold it: within its coordinates' precision, or, where
// no claimant does, within half the node step.
class NodeReach {
 public:
  NodeReach(double half_step, std::string_view unit) : half_step_(half_step), unit_(unit) {}

  bool reaches(const Claimant& c, bool by_precision) const {
    return by_precision ? c.within_precision() : c.distance <= half_step_;
  }

  // Why the other claimants give way: "more than the precision of its coordinates allows
  // (0.71 m)" or "more than half the node step (6.25 m)".
  std::string beyond(const Claimant& c, bool by_precision) const {
    return by_precision ? fmt::format("more than the precision of its coordinates allows ({})",
                                      length(c.tolerance))
                        : fmt::format("more than half the node step ({})", length(half_step_));
  }

  // Two claimants that both lie near enough to hold the node, or, with `near` false, the first
  // two where none does.
  ErrorReport cannot_be_told_apart(const Claimant& a, const Claimant& b, bool by_precision,
                                   bool near) const {
    std::string why;
    if (!near) {
      why = fmt::format("where half the node step is {}", length(half_step_));
    } else if (by_precision) {
      why = fmt::format("both within the precision of their coordinates ({} and {})",
                        length(a.tolerance), length(b.tolerance));
    } else {
      why = fmt::format(
          "both beyond the precision of their coordinates ({} and {}) and within half the node "
          "step ({})",
          length(a.tolerance), length(b.tolerance), length(half_step_));
    }
    return report_from_parser_error(parser_errors::InvalidGeometry{
        "SEGY 3D",
        fmt::format("Error creating grid from SEG-Y: traces {} and {} both give inline {}, "
                    "crossline {} and lie {} and {} from its grid node, {}: which of them the "
                    "node holds cannot be told",
                    numbered(a), numbered(b), a.trace->inline_no, a.trace->crossline_no,
                    length(a.distance), length(b.distance), why)});
  }

  // "SEG-Y trace no.12 (X …, Y …) is not imported: it gives inline 5, crossline 7, whose grid
  // node it lies 25.00 m from, more than half the node step (6.25 m), and trace no.40 lies
  // 0.30 m from that node"
  std::string left_out_text(const Claimant& far, const Claimant& holder, bool by_precision) const {
    return fmt::format(
        "SEG-Y trace {} is not imported: it gives inline {}, crossline {}, whose grid node it "
        "lies {} from, {}, and trace no.{} lies {} from that node",
        numbered(far), far.trace->inline_no, far.trace->crossline_no, length(far.distance),
        beyond(far, by_precision), holder.number, length(holder.distance));
  }

 private:
  std::string length(double value) const { return detail::length_text(value, unit_); }

  double half_step_;
  std::string_view unit_;
};

}  // namespace

std::expected<std::vector<const Trace*>, ErrorReport> traces_of_shared_nodes(
    const SegyFile& segy, const LineRanges& lines, const GridPlacement& placement) {
  std::vector<const Trace*> holders;
  if (segy.line_pair_count() == segy.trace_count()) return holders;
  // The traces of each shared node, keyed by the last of them, which the line map holds.
  std::unordered_map<const Trace*, std::vector<const Trace*>> earlier;
  // The shared nodes in the order their first trace comes in the file, so that what is named is
  // the same on every run.
  std::vector<const Trace*> nodes;
  for (const Trace& trace : segy.traces()) {
    const Trace* last = segy.trace_by_lines(trace.crossline_no, trace.inline_no);
    if (last == &trace) continue;
    auto& claims = earlier[last];
    if (claims.empty()) nodes.push_back(last);
    claims.push_back(&trace);
  }
  const detail::SurveyPoints points(segy, lines);
  const detail::SurveyPoints written(segy, lines, detail::written_scale(segy));
  const detail::AffineGrid grid = points.grid(placement);
  const NodeReach reach(detail::half_node_step(placement, lines),
                        detail::length_unit(segy.bin_header()));
  const auto claimant = [&](const Trace* trace) {
    const detail::SurveyPoint point = points.point(*trace);
    return Claimant{trace,
                    static_cast<std::size_t>(trace - segy.traces().data()) + 1,
                    points.position(point),
                    grid.distance(point),
                    {point.tolerance, written.point(*trace).tolerance}};
  };
  // Each trace left out, with the trace that holds its node and whether the precision chose it.
  struct Given {
    Claimant far;
    Claimant holder;
    bool by_precision;
  };
  std::vector<Given> left_out;
  std::vector<Claimant> claimants;
  for (const Trace* last : nodes) {
    claimants.clear();
    for (const Trace* trace : earlier[last]) claimants.push_back(claimant(trace));
    claimants.push_back(claimant(last));
    // The finer precision where a claimant lies within it, else the coarser one.
    bool by_precision = false;
    for (const std::size_t level : {0, 1}) {
      for (Claimant& c : claimants) c.tolerance = c.tolerances[level];
      by_precision =
          std::ranges::any_of(claimants, [](const Claimant& c) { return c.within_precision(); });
      if (by_precision) break;
    }
    const auto on_node = [&](const Claimant& c) { return reach.reaches(c, by_precision); };
    const auto first_on = std::find_if(claimants.begin(), claimants.end(), on_node);
    if (first_on == claimants.end()) {
      return std::unexpected(reach.cannot_be_told_apart(claimants[0], claimants[1], false, false));
    }
    const auto second_on = std::find_if(first_on + 1, claimants.end(), on_node);
    if (second_on != claimants.end()) {
      return std::unexpected(reach.cannot_be_told_apart(*first_on, *second_on, by_precision, true));
    }
    holders.push_back(first_on->trace);
    for (const Claimant& c : claimants) {
      if (c.trace != first_on->trace) left_out.push_back({c, *first_on, by_precision});
    }
  }
  if (!left_out.empty()) {
    // The first named, as a mass import must not print a line a trace.
    const Given& first = *std::min_element(
        left_out.begin(), left_out.end(),
        [](const Given& a, const Given& b) { return a.far.number < b.far.number; });
    std::string message = reach.left_out_text(first.far, first.holder, first.by_precision);
    if (left_out.size() > 1) {
      message += fmt::format(
          "; nor are {} other traces that lie farther from the grid node of their lines than "
          "another trace that lies on it",
          left_out.size() - 1);
    }
    detail::warn_of_grid(std::move(message));
  }
  return holders;
}

}  // namespace kel_parsers::segy
