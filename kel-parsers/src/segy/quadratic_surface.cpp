// A weighted least-squares fit of six terms per coordinate, solved by elimination: the normal
// equations of the lines scaled to the survey's extent stay well conditioned.
#include "quadratic_surface.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

namespace kel_parsers::segy::detail {
namespace {

constexpr std::size_t kTerms = 6;
// A pivot this small beside the largest term of the normal equations: the lines fix no surface.
constexpr double kSingular = 1e-12;

using Terms = std::array<double, kTerms>;
// The normal equations with the right-hand sides of X and Y in the last two columns.
using Normal = std::array<std::array<double, kTerms + 2>, kTerms>;

// The largest of a line number over the traces, and at least 1.
double extent(const std::vector<SurveyPoint>& traces, double SurveyPoint::*line) {
  double widest = 1;
  for (const SurveyPoint& point : traces) widest = std::max(widest, point.*line);
  return widest;
}

// The terms of the surface at a trace, its lines scaled to the survey's extent.
class Surface {
 public:
  explicit Surface(const std::vector<SurveyPoint>& traces)
      : xlines_(extent(traces, &SurveyPoint::xline)),
        inlines_(extent(traces, &SurveyPoint::inline_no)) {}

  Terms terms(const SurveyPoint& point) const {
    const double a = point.xline / xlines_;
    const double b = point.inline_no / inlines_;
    return {1, a, b, a * a, a * b, b * b};
  }

 private:
  double xlines_;
  double inlines_;
};

double weight(const SurveyPoint& point) {
  return 1.0 / (point.unit * point.unit);
}

// Gauss-Jordan elimination with partial pivoting; the coefficients of X and of Y.
std::optional<std::array<Terms, 2>> solved(Normal normal) {
  double largest = 0;
  for (std::size_t i = 0; i < kTerms; ++i) largest = std::max(largest, std::abs(normal[i][i]));
  for (std::size_t column = 0; column < kTerms; ++column) {
    std::size_t pivot = column;
    for (std::size_t row = column + 1; row < kTerms; ++row) {
      if (std::abs(normal[row][column]) > std::abs(normal[pivot][column])) pivot = row;
    }
    if (!(std::abs(normal[pivot][column]) > kSingular * largest)) return std::nullopt;
    std::swap(normal[column], normal[pivot]);
    for (std::size_t row = 0; row < kTerms; ++row) {
      if (row == column) continue;
      const double factor = normal[row][column] / normal[column][column];
      for (std::size_t k = column; k < kTerms + 2; ++k)
        normal[row][k] -= factor * normal[column][k];
    }
  }
  std::array<Terms, 2> coefficients{};
  for (std::size_t i = 0; i < kTerms; ++i) {
    coefficients[0][i] = normal[i][kTerms] / normal[i][i];
    coefficients[1][i] = normal[i][kTerms + 1] / normal[i][i];
  }
  return coefficients;
}

}  // namespace

std::optional<double> scatter_about_quadratic(const std::vector<SurveyPoint>& traces) {
  const Surface surface(traces);
  Normal normal{};
  for (const SurveyPoint& point : traces) {
    const Terms t = surface.terms(point);
    const double w = weight(point);
    for (std::size_t i = 0; i < kTerms; ++i) {
      for (std::size_t k = 0; k < kTerms; ++k) normal[i][k] += w * t[i] * t[k];
      normal[i][kTerms] += w * t[i] * point.at[0];
      normal[i][kTerms + 1] += w * t[i] * point.at[1];
    }
  }
  const auto coefficients = solved(normal);
  if (!coefficients) return std::nullopt;
  double sum = 0;
  for (const SurveyPoint& point : traces) {
    const Terms t = surface.terms(point);
    std::array<double, 2> at{};
    for (std::size_t i = 0; i < kTerms; ++i) {
      at[0] += (*coefficients)[0][i] * t[i];
      at[1] += (*coefficients)[1][i] * t[i];
    }
    const double dx = point.at[0] - at[0];
    const double dy = point.at[1] - at[1];
    sum += weight(point) * (dx * dx + dy * dy);
  }
  const double scatter = std::sqrt(sum / static_cast<double>(traces.size()));
  if (!std::isfinite(scatter)) return std::nullopt;
  return scatter;
}

}  // namespace kel_parsers::segy::detail
