// The point of the plane that the most of a set of closed axis-aligned boxes cover: where a trace's
// precision is a square about its position, the place most traces agree on.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <vector>

namespace kel_parsers::segy::detail {

struct Box {
  double x0 = 0;
  double x1 = 0;
  double y0 = 0;
  double y1 = 0;

  bool covers(const std::array<double, 2>& at) const {
    return x0 <= at[0] && at[0] <= x1 && y0 <= at[1] && at[1] <= y1;
  }
};

// The square of half-width `half` about `at`.
inline Box square_about(const std::array<double, 2>& at, double half) {
  return {at[0] - half, at[0] + half, at[1] - half, at[1] + half};
}

struct Deepest {
  // The centre of the intersection of the boxes that cover the deepest point: of all the points
  // they cover together, the one farthest inside each.
  std::array<double, 2> at{};
  std::size_t depth = 0;
};

// A sweep along X over the boxes' edges with a segment tree over their Y edges: n log n for n
// boxes. Holds its buffers, as a search calls it many times over boxes of the same number.
class DeepestBoxes {
 public:
  // Of several deepest points, the one of the least X, then the least Y: the same on every run.
  Deepest find(std::span<const Box> boxes);

 private:
  struct Edge {
    double x;
    bool opens;
    std::size_t box;
  };

  void add(std::size_t node, std::size_t from, std::size_t to, std::size_t lo, std::size_t hi,
           int by);
  std::size_t deepest_leaf() const;

  std::vector<double> ys_;
  std::vector<Edge> edges_;
  std::vector<int> most_;
  std::vector<int> added_;
};

}  // namespace kel_parsers::segy::detail
