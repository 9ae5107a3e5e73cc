// Least trimmed squares for a survey that no grid holds most traces of within their precision:
// the search over a sample of the traces, concentration steps over all of them, then one
// least-squares refit of every trace up to the first gap in their reaches beyond the nearer half,
// so that a survey's scatter or bend counts in full and a damaged group of fewer than half, which
// lies apart from the rest, counts not at all.
#include "robust_grid.hpp"
#include "trimmed_squares.hpp"

namespace kel_parsers::segy::detail {

std::optional<TrimmedFit> trimmed_grid(const SurveyPoints& points,
                                       const std::function<bool(const SurveyPoint&)>& include) {
  Random random;
  const auto sample = sample_of(points, random, include);
  if (sample.size() < 3) return std::nullopt;
  NearerHalf half;
  const auto start = trimmed_search(sample, random, half);
  if (!start) return std::nullopt;
  const auto included = [&](auto visit) {
    points.each_live([&](const SurveyPoint& point) {
      if (include(point)) visit(point);
    });
  };
  const ScoredGrid settled =
      concentrated({start->grid, half.measure(start->grid, included)}, included, half, kMaxSteps);
  half.measure(settled.grid, included);
  const double kept = half.before_gap(kGap);
  const auto refit = fit_within(settled.grid, kept, included);
  return TrimmedFit{settled.grid, kept, refit.value_or(settled.grid)};
}

}  // namespace kel_parsers::segy::detail
