// Runs of a box as long as the chunk's and the output's layouts allow.
#include "strided_runs.hpp"

namespace kel_parsers::resqml::detail {

std::vector<Step> merged_steps(std::span<const Step> dimensions) {
  std::vector<Step> merged;
  for (const Step& step : dimensions) {
    if (step.length > 1) merged.push_back(step);
  }
  // From the innermost outward, so that a merged run can go on merging.
  for (std::size_t d = merged.size(); d-- > 1;) {
    const Step& outer = merged[d - 1];
    const Step& inner = merged[d];
    if (outer.source == inner.length * inner.source &&
        outer.output == inner.length * inner.output) {
      merged[d - 1] = {outer.length * inner.length, inner.source, inner.output};
      merged.erase(merged.begin() + static_cast<std::ptrdiff_t>(d));
    }
  }
  return merged;
}

}  // namespace kel_parsers::resqml::detail
