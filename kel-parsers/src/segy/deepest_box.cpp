// The deepest point of a set of boxes by a sweep over their edges.
#include "deepest_box.hpp"

#include <algorithm>
#include <limits>

namespace kel_parsers::segy::detail {

// Finds where the most boxes overlap by moving a line along X and keeping, in a segment tree over
// the distinct Y edges, how many open boxes cover each of them. Opening a box adds one over its
// run of leaves and closing it takes that one away. Additions stay at the highest node they cover
// whole and are never pushed down, so a node's largest count is its own additions plus the larger
// of its children's. A second pass over the boxes then turns the point found into a depth and a
// centre.
void DeepestBoxes::add(std::size_t node, std::size_t from, std::size_t to, std::size_t lo,
                       std::size_t hi, int by) {
  if (hi < from || to < lo) return;
  if (lo <= from && to <= hi) {
    most_[node] += by;
    added_[node] += by;
    return;
  }
  const std::size_t middle = (from + to) / 2;
  add(2 * node, from, middle, lo, hi, by);
  add(2 * node + 1, middle + 1, to, lo, hi, by);
  most_[node] = added_[node] + std::max(most_[2 * node], most_[2 * node + 1]);
}

std::size_t DeepestBoxes::deepest_leaf() const {
  std::size_t node = 1;
  std::size_t from = 0;
  std::size_t to = ys_.size() - 1;
  while (from < to) {
    const std::size_t middle = (from + to) / 2;
    // Additions made higher up apply to both children alike, so comparing the two needs no running
    // sum. A tie goes left, to the smaller Y.
    if (most_[2 * node] >= most_[2 * node + 1]) {
      node = 2 * node;
      to = middle;
    } else {
      node = 2 * node + 1;
      from = middle + 1;
    }
  }
  return from;
}

Deepest DeepestBoxes::find(std::span<const Box> boxes) {
  Deepest deepest;
  if (boxes.empty()) return deepest;
  ys_.clear();
  edges_.clear();
  for (std::size_t k = 0; k < boxes.size(); ++k) {
    ys_.push_back(boxes[k].y0);
    ys_.push_back(boxes[k].y1);
    edges_.push_back({boxes[k].x0, true, k});
    edges_.push_back({boxes[k].x1, false, k});
  }
  std::sort(ys_.begin(), ys_.end());
  // Boxes that touch share a leaf: Y ranges 0 to 2 and 2 to 5 give edges 0, 2, 5 and leaf runs 0
  // to 1 and 1 to 2, which meet at leaf 1.
  ys_.erase(std::unique(ys_.begin(), ys_.end()), ys_.end());
  // Boxes are closed: at one X, those opening there count before those closing there.
  std::sort(edges_.begin(), edges_.end(), [](const Edge& a, const Edge& b) {
    if (a.x != b.x) return a.x < b.x;
    if (a.opens != b.opens) return a.opens;
    return a.box < b.box;
  });
  most_.assign(4 * ys_.size(), 0);
  added_.assign(4 * ys_.size(), 0);
  const auto index = [&](double y) {
    return static_cast<std::size_t>(std::lower_bound(ys_.begin(), ys_.end(), y) - ys_.begin());
  };
  const std::size_t last = ys_.size() - 1;
  int best = 0;
  std::array<double, 2> at{};
  for (std::size_t e = 0; e < edges_.size();) {
    const double x = edges_[e].x;
    bool opened = false;
    for (; e < edges_.size() && edges_[e].x == x && edges_[e].opens; ++e) {
      const Box& box = boxes[edges_[e].box];
      add(1, 0, last, index(box.y0), index(box.y1), 1);
      opened = true;
    }
    // The count can only rise where boxes open, so it is looked at once all openings at this X are
    // in and before any closing. The strict comparison keeps the smallest X among equals.
    if (opened && most_[1] > best) {
      best = most_[1];
      at = {x, ys_[deepest_leaf()]};
    }
    for (; e < edges_.size() && edges_[e].x == x && !edges_[e].opens; ++e) {
      const Box& box = boxes[edges_[e].box];
      add(1, 0, last, index(box.y0), index(box.y1), -1);
    }
  }
  Box common{-std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
             -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
  for (const Box& box : boxes) {
    if (!box.covers(at)) continue;
    ++deepest.depth;
    common = {std::max(common.x0, box.x0), std::min(common.x1, box.x1), std::max(common.y0, box.y0),
              std::min(common.y1, box.y1)};
  }
  // Boxes spanning X 0 to 4 and 2 to 6 are deepest from X = 2, share 2 to 4, and give the centre
  // 3.
  deepest.at = {(common.x0 + common.x1) / 2, (common.y0 + common.y1) / 2};
  return deepest;
}

}  // namespace kel_parsers::segy::detail
