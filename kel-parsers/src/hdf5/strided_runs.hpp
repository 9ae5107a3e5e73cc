// A box of elements copied from a chunk into a read's output as runs: elements that stand a fixed
// number of elements apart in both, as many at a time as the two layouts allow. Chunks that split
// the last dimension (h5py chunks a (…, 3) array as (16, 32, 32, 1)) leave no two neighbours of
// the output side by side, but a whole row of the chunk still lands at one output step.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "kel_geometry/error.hpp"

namespace kel_parsers::resqml::detail {

// One dimension of a box: how many elements it spans, and how many elements apart its neighbours
// stand in the chunk and in the output.
struct Step {
  std::uint64_t length = 1;
  std::uint64_t source = 1;
  std::uint64_t output = 1;
};

// The box's dimensions, slowest first, without those one element long, and with each merged into
// the one before it wherever it continues that one in both layouts: the last is the longest run
// the layouts allow. None for a box of one element.
[[nodiscard]] std::vector<Step> merged_steps(std::span<const Step> dimensions);

// Calls `run(source, output, along)` for each run of the box `steps` gives, in row-major order:
// the offsets in elements of the run's first element from the box's first in the chunk and in the
// output, and the run's own step. Stops at the first run that fails, with its error.
template <typename Run>
[[nodiscard]] std::expected<void, kel_geometry::ErrorReport> for_each_run(
    std::span<const Step> steps, Run&& run) {
  if (steps.empty()) return run(std::uint64_t{0}, std::uint64_t{0}, Step{});
  const Step& along = steps.back();
  const std::span<const Step> outer = steps.first(steps.size() - 1);
  std::vector<std::uint64_t> index(outer.size(), 0);
  std::uint64_t source = 0;
  std::uint64_t output = 0;
  for (;;) {
    if (auto placed = run(source, output, along); !placed) return placed;
    std::size_t d = outer.size();
    for (; d > 0; --d) {
      const Step& step = outer[d - 1];
      if (++index[d - 1] < step.length) {
        source += step.source;
        output += step.output;
        break;
      }
      source -= (step.length - 1) * step.source;
      output -= (step.length - 1) * step.output;
      index[d - 1] = 0;
    }
    if (d == 0) return {};
  }
}

}  // namespace kel_parsers::resqml::detail
