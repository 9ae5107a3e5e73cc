// The point of the plane that the most of a set of squares hold, the squares' sides parallel to
// the axes: where the most traces' rounding squares overlap, which is where a grid holds the most
// of them within the rounding of their coordinates.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kel_parsers::segy::detail {

struct Square {
  std::array<double, 2> centre{};
  double half = 0;

  bool holds(const std::array<double, 2>& at) const {
    return std::abs(at[0] - centre[0]) <= half && std::abs(at[1] - centre[1]) <= half;
  }
};

struct Busiest {
  std::array<double, 2> at{};
  std::uint64_t count = 0;
};

// Over the squares that `skipped` does not mark; none where it marks all of them or none has
// finite sides. Exact, in n log n: a sweep across X over the squares' sides, with how many squares
// cover each stretch of Y kept in a segment tree. Of several points as busy, the first in X, then
// in Y: the same on every run.
std::optional<Busiest> busiest_point(std::span<const Square> squares,
                                     const std::vector<bool>& skipped);

}  // namespace kel_parsers::segy::detail
