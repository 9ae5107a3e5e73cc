// The choice among traces that claim one grid node: by their distance from it, as the placement
// check measures it.
#include "kel_parsers/segy/shared_nodes.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string>
#include <unordered_map>
#include <utility>

#include "grid_nodes.hpp"
#include "kel_parsers/lib/parser_error.hpp"
#include "kel_parsers/segy/trace_placement.hpp"

namespace kel_parsers::segy {
namespace {

using kel_geometry::ErrorReport;
using ::segy::SegyFile;
using ::segy::Trace;

// A claimant of a node, where it lies and how far from the node.
struct Claimant {
  const Trace* trace;
  std::size_t number;  // its place in the file, counted from 1
  std::array<double, 2> position;
  double distance;
};

// "no.12 (X 1040.00, Y 2105.00)"
std::string numbered(const Claimant& c) {
  return fmt::format("no.{} (X {:.2f}, Y {:.2f})", c.number, c.position[0], c.position[1]);
}

ErrorReport cannot_be_told_apart(const Claimant& a, const Claimant& b, double bound,
                                 std::string_view unit) {
  return report_from_parser_error(parser_errors::InvalidGeometry{
      "SEGY 3D",
      fmt::format("Error creating grid from SEG-Y: traces {} and {} both give inline {}, "
                  "crossline {} and lie {:.2f}{} and {:.2f}{} from its grid node, where half the "
                  "node step is {:.2f}{}: which of them the node holds cannot be told",
                  numbered(a), numbered(b), a.trace->inline_no, a.trace->crossline_no, a.distance,
                  unit, b.distance, unit, bound, unit)});
}

// "SEG-Y trace no.12 (X …, Y …) is not imported: it gives inline 5, crossline 7, whose grid node
// it lies 25.00 m from, more than half the node step (6.25 m), and trace no.40 lies 0.30 m from
// that node"
std::string left_out_text(const Claimant& far, const Claimant& holder, double bound,
                          std::string_view unit) {
  return fmt::format(
      "SEG-Y trace {} is not imported: it gives inline {}, crossline {}, whose grid node it lies "
      "{:.2f}{} from, more than half the node step ({:.2f}{}), and trace no.{} lies {:.2f}{} from "
      "that node",
      numbered(far), far.trace->inline_no, far.trace->crossline_no, far.distance, unit, bound, unit,
      holder.number, holder.distance, unit);
}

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
  const auto& bin = segy.bin_header();
  const std::string_view unit = detail::length_unit(bin);
  const double bound = detail::half_node_step(placement, detail::line_increments(segy));
  const auto claimant = [&](const Trace* trace) {
    const auto position = trace_horizontal_position(*trace, bin);
    return Claimant{trace, static_cast<std::size_t>(trace - segy.traces().data()) + 1, position,
                    detail::distance_to_node(placement, lines, *trace, position)};
  };
  // Each trace left out, with the trace that holds its node.
  std::vector<std::pair<Claimant, Claimant>> left_out;
  std::vector<Claimant> claimants;
  for (const Trace* last : nodes) {
    claimants.clear();
    for (const Trace* trace : earlier[last]) claimants.push_back(claimant(trace));
    claimants.push_back(claimant(last));
    const auto on_node = [&](const Claimant& c) { return c.distance <= bound; };
    const auto first_on = std::find_if(claimants.begin(), claimants.end(), on_node);
    if (first_on == claimants.end()) {
      return std::unexpected(cannot_be_told_apart(claimants[0], claimants[1], bound, unit));
    }
    const auto second_on = std::find_if(first_on + 1, claimants.end(), on_node);
    if (second_on != claimants.end()) {
      return std::unexpected(cannot_be_told_apart(*first_on, *second_on, bound, unit));
    }
    holders.push_back(first_on->trace);
    for (const Claimant& c : claimants) {
      if (c.trace != first_on->trace) left_out.emplace_back(c, *first_on);
    }
  }
  if (!left_out.empty()) {
    // The first named, as a mass import must not print a line a trace.
    const auto& [far, holder] = *std::min_element(
        left_out.begin(), left_out.end(),
        [](const auto& a, const auto& b) { return a.first.number < b.first.number; });
    std::string message = left_out_text(far, holder, bound, unit);
    if (left_out.size() > 1) {
      message += fmt::format(
          "; nor are {} other traces that lie that far from the grid node of their lines, which "
          "another trace lies on",
          left_out.size() - 1);
    }
    detail::warn_of_grid(std::move(message));
  }
  return holders;
}

}  // namespace kel_parsers::segy
