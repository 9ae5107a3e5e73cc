// Fault traces over pillars become split-face bits on the nodes of each step's first pillar.
#include "kel_parsers/resqml/grid_layout.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace kel_parsers::resqml {
namespace {

using namespace node_flag_bits;

// A grid of 2 x 1 x 1 cells: pillars 0..5 in rows of three, twelve nodes.
struct TraceCase {
  const char* name;
  // Pillars in the order the trace visits them; signed, so that a case can give a negative one.
  std::vector<std::int64_t> pillars;
  std::vector<std::pair<std::size_t, std::uint32_t>> set;  // node, bits; all others stay 0
  // Null when the trace must be accepted; otherwise the whole expected text, and `set` is not
  // looked at.
  const char* error = nullptr;
};

// A pillar p owns the nodes p and p + 6, one in each of the two layers, so each step sets two
// nodes. The trace {0, 1} marks nodes 0 and 6 and leaves pillar 1 clear, since no step starts
// there. Pillars 2 and 3 differ by one but lie in different rows, so they make no step along I.
TEST(SplitFaceTrace, MarksTheFirstPillarOfEveryStep) {
  const auto layout = grid_layout(2, 1, 1);
  ASSERT_TRUE(layout);
  const std::vector<TraceCase> cases = {
      {"step along I", {0, 1}, {{0, split_face_i}, {6, split_face_i}}},
      {"step back along I", {2, 1}, {{2, split_face_i}, {8, split_face_i}}},
      {"step along J", {1, 4}, {{1, split_face_j}, {7, split_face_j}}},
      {"turning trace",
       {0, 1, 4},
       {{0, split_face_i}, {6, split_face_i}, {1, split_face_j}, {7, split_face_j}}},
      {"one pillar", {3}, {}},
      {"no pillar", {}, {}},
      {"equal pillars", {1, 1}, {}, "Unknown split face kind orientation"},
      {"diagonal", {0, 4}, {}, "Unknown split face kind orientation"},
      {"row end to next row start", {2, 3}, {}, "Unknown split face kind orientation"},
      {"pillar outside the grid", {5, 6}, {}, "Split face pillar index outside the grid"},
      {"negative pillar", {-1, 0}, {}, "Split face pillar index outside the grid"},
  };
  for (const auto& c : cases) {
    // Marking adds to the flags it is given, so each case needs zeroed ones.
    std::vector<std::uint32_t> flags(layout->node_count, 0);
    const auto marked = mark_split_face_trace(c.pillars, layout->node_bound, flags);
    if (c.error) {
      ASSERT_FALSE(marked) << c.name;
      EXPECT_EQ(marked.error().text(), c.error) << c.name;
      continue;
    }
    ASSERT_TRUE(marked) << c.name << ": " << marked.error().text();
    std::vector<std::uint32_t> expected(layout->node_count, 0);
    for (const auto& [node, bits] : c.set) expected[node] |= bits;
    // Comparing all twelve nodes also catches a bit set where none belongs.
    EXPECT_EQ(flags, expected) << c.name;
  }
}

TEST(SplitFaceTrace, BitsOfSeveralTracesCombine) {
  const auto layout = grid_layout(2, 1, 1);
  ASSERT_TRUE(layout);
  std::vector<std::uint32_t> flags(layout->node_count, 0);
  const std::vector<std::int64_t> along_i{1, 2}, along_j{1, 4};
  ASSERT_TRUE(mark_split_face_trace(along_i, layout->node_bound, flags));
  ASSERT_TRUE(mark_split_face_trace(along_j, layout->node_bound, flags));
  EXPECT_EQ(flags[1], split_face_i | split_face_j);
  EXPECT_EQ(flags[7], split_face_i | split_face_j);
}

TEST(GridLayout, CountsNodesAndRefusesCountsThatOverflow) {
  const auto layout = grid_layout(3, 2, 1);
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->node_count, 4u * 3u * 2u);
  EXPECT_EQ(layout->pillar_count, 12u);
  EXPECT_EQ(layout->cell_bound.upper, (kel_geometry::GridPoint{3, 2, 1}));
  // About 2^40 times 2^40 nodes do not fit in 64 bits.
  EXPECT_FALSE(grid_layout(std::uint64_t{1} << 40, std::uint64_t{1} << 40, 1));
  // One more node than cells is needed along I, and adding it to the largest count wraps to 0.
  EXPECT_FALSE(grid_layout(~std::uint64_t{0}, 1, 1));
  // With three cells along I, 7 = 2 * 3 + 1, hence i = 1 and j = 2.
  EXPECT_EQ(index_to_ij(7, layout->cell_bound), (std::pair<std::int64_t, std::int64_t>{1, 2}));
  // A grid without cells still has a layout, but no cell index is valid in it, not even 0.
  EXPECT_FALSE(index_to_ij(0, grid_layout(0, 1, 1)->cell_bound));
}

}  // namespace
}  // namespace kel_parsers::resqml
