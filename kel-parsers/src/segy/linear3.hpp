// Three-by-three linear systems by Cramer's rule: the sizes of the grid fits' small systems,
// where a determinant also tells whether three traces fix a grid at all.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <optional>

namespace kel_parsers::segy::detail {

using Vec3d = std::array<double, 3>;
using Rows3 = std::array<Vec3d, 3>;

inline double dot(const Vec3d& a, const Vec3d& b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

inline double determinant(const Rows3& rows) {
  const auto& [a, b, c] = rows;
  return a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
         a[2] * (b[0] * c[1] - b[1] * c[0]);
}

// The c with rows[k] · c = rhs[k]; none when the rows are dependent.
inline std::optional<Vec3d> solve_rows(const Rows3& rows, const Vec3d& rhs) {
  const double d = determinant(rows);
  if (!(std::abs(d) > 0) || !std::isfinite(d)) return std::nullopt;
  Vec3d c{};
  for (std::size_t i = 0; i < 3; ++i) {
    Rows3 replaced = rows;
    for (std::size_t k = 0; k < 3; ++k) replaced[k][i] = rhs[k];
    c[i] = determinant(replaced) / d;
  }
  return c;
}

// The w with w[0] rows[0] + w[1] rows[1] + w[2] rows[2] = target: the transposed system.
inline std::optional<Vec3d> combine_rows(const Rows3& rows, const Vec3d& target) {
  Rows3 columns{};
  for (std::size_t i = 0; i < 3; ++i) {
    for (std::size_t k = 0; k < 3; ++k) columns[i][k] = rows[k][i];
  }
  return solve_rows(columns, target);
}

}  // namespace kel_parsers::segy::detail
