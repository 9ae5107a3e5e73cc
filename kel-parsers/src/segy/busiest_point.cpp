// A sweep line over the squares' sides in X; the squares over the line cover stretches of Y,
// whose counts a segment tree with deferred additions keeps with their largest.
#include "busiest_point.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace kel_parsers::segy::detail {
namespace {

// Counts over the distinct Y of the squares' sides: a square adds one over the run of them from
// its lower side to its upper one.
class Coverage {
 public:
  explicit Coverage(std::size_t size) : size_(size), most_(4 * size, 0), added_(4 * size, 0) {}

  void add(std::size_t from, std::size_t to, std::int64_t change) {
    add(1, 0, size_ - 1, from, to, change);
  }
  std::int64_t most() const { return most_[1]; }
  // The first place with the largest count.
  std::size_t first_most() const {
    std::size_t node = 1;
    std::size_t low = 0;
    std::size_t high = size_ - 1;
    std::int64_t above = 0;
    while (low < high) {
      above += added_[node];
      const std::size_t middle = (low + high) / 2;
      if (most_[2 * node] + above == most_[1]) {
        node = 2 * node;
        high = middle;
      } else {
        node = 2 * node + 1;
        low = middle + 1;
      }
    }
    return low;
  }

 private:
  void add(std::size_t node, std::size_t low, std::size_t high, std::size_t from, std::size_t to,
           std::int64_t change) {
    if (to < low || high < from) return;
    if (from <= low && high <= to) {
      most_[node] += change;
      added_[node] += change;
      return;
    }
    const std::size_t middle = (low + high) / 2;
    add(2 * node, low, middle, from, to, change);
    add(2 * node + 1, middle + 1, high, from, to, change);
    most_[node] = added_[node] + std::max(most_[2 * node], most_[2 * node + 1]);
  }

  std::size_t size_;
  // The largest count below each node, with the additions made at the node and those below it.
  std::vector<std::int64_t> most_;
  std::vector<std::int64_t> added_;
};

struct Side {
  double x;
  // +1 where a square begins, -1 where it ends; at one X, squares begin before others end, as a
  // point on the side of a square lies in it.
  std::int64_t change;
  std::size_t from;
  std::size_t to;
};

}  // namespace

std::optional<Busiest> busiest_point(std::span<const Square> squares,
                                     const std::vector<bool>& skipped) {
  const auto counted = [&](std::size_t k) {
    const Square& s = squares[k];
    return !skipped[k] && std::isfinite(s.centre[0]) && std::isfinite(s.centre[1]) &&
           std::isfinite(s.half);
  };
  std::vector<double> ys;
  for (std::size_t k = 0; k < squares.size(); ++k) {
    if (!counted(k)) continue;
    ys.push_back(squares[k].centre[1] - squares[k].half);
    ys.push_back(squares[k].centre[1] + squares[k].half);
  }
  if (ys.empty()) return std::nullopt;
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  const auto place = [&](double y) {
    return static_cast<std::size_t>(std::lower_bound(ys.begin(), ys.end(), y) - ys.begin());
  };
  std::vector<Side> sides;
  for (std::size_t k = 0; k < squares.size(); ++k) {
    if (!counted(k)) continue;
    const Square& s = squares[k];
    const std::size_t from = place(s.centre[1] - s.half);
    const std::size_t to = place(s.centre[1] + s.half);
    sides.push_back({s.centre[0] - s.half, +1, from, to});
    sides.push_back({s.centre[0] + s.half, -1, from, to});
  }
  std::sort(sides.begin(), sides.end(), [](const Side& a, const Side& b) {
    if (a.x != b.x) return a.x < b.x;
    return a.change > b.change;
  });
  Coverage coverage(ys.size());
  Busiest busiest;
  for (const Side& side : sides) {
    coverage.add(side.from, side.to, side.change);
    if (side.change > 0 && coverage.most() > static_cast<std::int64_t>(busiest.count)) {
      busiest = {{side.x, ys[coverage.first_most()]}, static_cast<std::uint64_t>(coverage.most())};
    }
  }
  return busiest;
}

}  // namespace kel_parsers::segy::detail
