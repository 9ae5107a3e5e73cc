// Least-squares fit of x = x0 + a·crossline + b·inline and y = y0 + c·crossline + d·inline over
// the traces, streamed in one pass.
#include "kel_parsers/segy/grid_fit.hpp"

#include <array>
#include <cstdint>

#include "grid_nodes.hpp"
#include "kel_parsers/segy/trace_placement.hpp"

namespace kel_parsers::segy {
namespace {

using ::segy::SegyFile;
using ::segy::Trace;

// A fit whose line numbers are this close to collinear, relative to their spread, is refused
// rather than trusted.
constexpr double kCollinearity = 1e-9;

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

}  // namespace

namespace detail {

// The fit of the traces that `keep` accepts, relative to the first of them.
std::optional<GridPlacement> fit_traces(const SegyFile& segy, const LineRanges& lines,
                                        const std::function<bool(const Trace&)>& keep) {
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

}  // namespace detail

std::optional<GridPlacement> fit_grid_to_traces(const SegyFile& segy, const LineRanges& lines) {
  return detail::fit_traces(segy, lines, [](const Trace&) { return true; });
}

}  // namespace kel_parsers::segy
