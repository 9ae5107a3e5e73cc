// What the placement check, the fit and the choice between traces that share a node measure: a
// trace's distance from the node of its lines, the node step, how a trace is named, and how what
// placed the grid is told.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "kel_parsers/segy/segy_grid.hpp"
#include "segy/segy_file.hpp"

namespace kel_parsers::segy::detail {

inline double lines_between(std::int32_t from, std::int32_t to) {
  return static_cast<double>(std::int64_t{to} - from);
}

// Dead traces often keep coordinates of zero.
inline bool at_zero(const ::segy::Trace& trace) {
  return trace.x_ensemble == 0 && trace.y_ensemble == 0;
}

// The horizontal distance of a trace at `position` from the node of its lines; infinite where the
// placement gives no number.
double distance_to_node(const GridPlacement& placement, const LineRanges& lines,
                        const ::segy::Trace& trace, const std::array<double, 2>& position);

// Half the distance between neighbouring nodes of the stored grid, which has a node at every line
// number whatever lines the traces lie on: the smaller of the two axes' among those with more
// than one line, infinite where neither has.
double half_node_step(const GridPlacement& placement, const LineRanges& lines);

// " m" where the file gives metres or feet (which placing converts to metres), else
// " coordinate units".
std::string_view length_unit(const ::segy::BinHeader& bin);

// "25.00 m", or "0.0071 m": two decimals, or two significant digits below a tenth, so that a
// centimetre survey's precision does not read as 0.00.
std::string length_text(double length, std::string_view unit);

// "trace at inline 5, crossline 7 (X 1040.00, Y 2105.00)"
std::string trace_name(const ::segy::Trace& trace, const std::array<double, 2>& position);

// Announces what the grid's placement left out or replaced: a warning where the reader announces
// the file it reads and the error it ends with, as every reader warns of what it drops.
void warn_of_grid(std::string message);
// Notes what placed the grid where nothing was left out: an information line, no warning.
void note_of_grid(std::string message);

}  // namespace kel_parsers::segy::detail
