/*
 * Checks the arithmetic that maps grid points to node indices and back, and the stores and axes
 * that belong to a grid. A box includes its lower corner and excludes its upper one, and indices
 * run fastest along x, then y, then z. Positions outside a box give an empty optional, while
 * sizes, axes and flag data that cannot be accepted give an error with a text. Region flags and
 * elevations are filled by appending, and their tests also look at the state left after a refused
 * or empty push.
 */
#include "kel_geometry/grids.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "kel_geometry/grid_bounds.hpp"
#include "kel_helper/tracing.hpp"

namespace kel_geometry {
namespace {

constexpr auto i64_max = std::numeric_limits<std::int64_t>::max();
constexpr auto i64_min = std::numeric_limits<std::int64_t>::min();

GridBound bound(GridPoint lower, GridPoint upper) {
  return new_grid_bound(lower, upper);
}

TEST(GridBounds, IndexAndPointConvertBothWays) {
  struct Case {
    GridBound bound;
    GridPoint point;
    std::optional<std::uint64_t> index;
  };
  // The index is dx + dy * nx + dz * nx * ny, with offsets taken from the lower corner. For {2, 1,
  // 1} in a 3 x 2 x 2 box that is 2 + 3 + 6 = 11; for {-1, 6, 10} the offsets are 1, 1, 0 and nx
  // is 2, giving 3. A box with a zero or reversed extent contains no point, not even its own lower
  // corner.
  const Case cases[] = {
      {bound({0, 0, 0}, {3, 2, 2}), {2, 1, 1}, 11},
      {bound({0, 0, 0}, {3, 2, 2}), {0, 0, 0}, 0},
      {bound({0, 0, 0}, {3, 2, 2}), {3, 0, 0}, std::nullopt},
      {bound({0, 0, 0}, {3, 2, 2}), {0, -1, 0}, std::nullopt},
      {bound({-2, 5, 10}, {0, 7, 11}), {-2, 5, 10}, 0},
      {bound({-2, 5, 10}, {0, 7, 11}), {-1, 6, 10}, 3},
      {bound({0, 0, 0}, {3, 0, 2}), {0, 0, 0}, std::nullopt},
      {bound({3, 3, 3}, {0, 0, 0}), {1, 1, 1}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(debug_text(c.bound) + " " + debug_text(c.point));
    EXPECT_EQ(gridpoint_to_index(c.bound, c.point), c.index);
    // The way back is tested only where an index exists.
    if (c.index) {
      EXPECT_EQ(index_to_gridpoint(c.bound, *c.index), c.point);
    }
  }
}

TEST(GridBounds, EveryIndexBelowTheSizeRoundTrips) {
  // The extents are 3, 2 and 3, so 18 nodes with indices 0 to 17; 18 is the first one refused
  // below.
  const GridBound b = bound({-1, 4, 2}, {2, 6, 5});
  ASSERT_EQ(grid_bound_size(b).value(), 18u);
  for (std::uint64_t i = 0; i < 18; ++i) {
    const auto p = index_to_gridpoint(b, i);
    ASSERT_TRUE(p);
    EXPECT_TRUE(grid_bound_contains(b, *p));
    EXPECT_EQ(gridpoint_to_index(b, *p), i);
  }
  EXPECT_EQ(index_to_gridpoint(b, 18), std::nullopt);
}

TEST(GridBounds, SizesUseAbsoluteExtentsAndEmptyBoxesHaveNoIndex) {
  EXPECT_EQ(grid_bound_size(bound({0, 0, 0}, {3, 0, 2})).value(), 0u);
  EXPECT_EQ(index_to_gridpoint(bound({0, 0, 0}, {3, 0, 2}), 0), std::nullopt);
  // The size takes |0 - 3| on each axis and yields 27, although the same reversed box holds no
  // point in the table above.
  EXPECT_EQ(grid_bound_size(bound({3, 3, 3}, {0, 0, 0})).value(), 27u);
}

TEST(GridBounds, SizesBeyondSixtyFourBitsAreAnErrorNotAWrap) {
  // The x extent is 2^64 - 1, which fits an unsigned 64-bit value but not a signed one; the factor
  // 4 from y then exceeds 64 bits.
  const GridBound huge = bound({i64_min, 0, 0}, {i64_max, 4, 1});
  const auto size = grid_bound_size(huge);
  ASSERT_FALSE(size);
  EXPECT_EQ(size.error().text(),
            "The grid of 18446744073709551615 x 4 x 1 nodes is too large to be indexed");
  // Points and indices of such a box still convert exactly.
  const GridPoint far{i64_max - 1, 3, 0};
  const auto index = gridpoint_to_index(huge, far);
  EXPECT_EQ(index, std::nullopt);  // 3 rows of 2^64 - 1 do not fit an index
  // With y and z at 0 the index is the x offset alone, 2^64 - 2, which still fits although the
  // size of the box does not.
  EXPECT_EQ(gridpoint_to_index(huge, {i64_max - 1, 0, 0}), 18446744073709551614u);
  EXPECT_EQ(index_to_gridpoint(huge, 18446744073709551614u), (GridPoint{i64_max - 1, 0, 0}));
}

TEST(GridPoints, SortByZThenYThenX) {
  // z decides first, which is the same order as the node indices.
  EXPECT_LT((GridPoint{5, 9, 0}), (GridPoint{0, 0, 1}));
  EXPECT_LT((GridPoint{9, 0, 1}), (GridPoint{0, 1, 1}));
  EXPECT_LT((GridPoint{0, 1, 1}), (GridPoint{1, 1, 1}));
}

TEST(GridOrientation, RejectsOnlyAxesPointingTheSameWay) {
  struct Case {
    Vec3 u, v, w;
    bool valid;
  };
  // Length plays no part: {1, 0, 0} and {2, 0, 0} count as parallel. Opposite directions, a zero
  // vector and a tilt of 1e-3 are accepted.
  const Case cases[] = {
      {{1, 0, 0}, {2, 0, 0}, {0, 0, 1}, false},   {{1, 0, 0}, {0, 0, 1}, {0, 0, 5}, false},
      {{1, 0, 0}, {-1, 0, 0}, {0, 0, 1}, true},   {{0, 0, 0}, {0, 1, 0}, {0, 0, 1}, true},
      {{1, 0, 0}, {1, 1e-3, 0}, {0, 0, 1}, true},
  };
  for (const auto& c : cases) {
    const auto orientation = new_grid_orientation(c.u, c.v, c.w);
    EXPECT_EQ(orientation.has_value(), c.valid) << debug_text(c.u) << debug_text(c.v);
    if (!c.valid) {
      EXPECT_EQ(orientation.error().text(), "Parallel vectors are not valid to describe a Grid.");
    }
  }
}

TEST(GridOrientation, EmitsTheThreeVectorsAndKeepsTheirLengths) {
  // The capture has to exist before the call whose event it records.
  kel_helper::tracing::ScopedCapture capture;
  const auto orientation = new_grid_orientation({2, 0, 0}, {0, 3, 0}, {0, 0, 4});
  ASSERT_TRUE(orientation);
  EXPECT_EQ(orientation->u_direction(), (Vec3{2, 0, 0}));
  // Each grid step is scaled by its axis length: 10 + 2, 20 + 3, 30 + 4.
  EXPECT_EQ(grid_point_to_world(*orientation, {10, 20, 30}, {1, 1, 1}), (Point{12, 23, 34}));
  const auto events = capture.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].target, "kel_geometry::grids");
  EXPECT_EQ(events[0].message,
            "Vec3 { u: 2, v: 0, w: 0 } Vec3 { u: 0, v: 3, w: 0 } Vec3 { u: 0, v: 0, w: 4 }");
}

TEST(GridOrientation, BoundingBoxStartsAtTheLowerCornerWithFullEdges) {
  const auto unit = new_grid_orientation({1, 0, 0}, {0, 1, 0}, {0, 0, 1}).value();
  // The corner is 10 + 1 = 11, and the u edge is 4 - 1 = 3 steps, one more than the distance
  // between the first and last node.
  EXPECT_EQ(grid_bound_to_bounding_box(bound({1, 0, 0}, {4, 2, 1}), {10, 0, 0}, unit),
            (BoundingBox{{11, 0, 0}, {3, 0, 0}, {0, 2, 0}, {0, 0, 1}}));
}

TEST(RegionFlags, AcceptWholeElementsOnly) {
  auto flags = new_region_flags({"north", "south"}, 2).value();
  EXPECT_TRUE(push_region_flag_data(flags, {}));
  EXPECT_TRUE(push_region_flag_data(flags, {1, 2}));
  EXPECT_TRUE(push_region_flag_data(flags, {3, 4, 5, 6, 7, 8}));
  // Three bytes are one and a half elements, so the whole run is refused and none of it is
  // appended.
  const auto rejected = push_region_flag_data(flags, {9, 9, 9});
  ASSERT_FALSE(rejected);
  EXPECT_EQ(rejected.error().text(), "Voxet Region Flags data is corrupt.");
  EXPECT_EQ(flags.flag_data(), (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));

  // Taking the data empties the byte store but leaves the names and element size in place.
  EXPECT_EQ(take_region_flag_data(flags).size(), 8u);
  EXPECT_TRUE(take_region_flag_data(flags).empty());
  EXPECT_EQ(flags.flag_names(), (std::vector<std::string>{"north", "south"}));
  EXPECT_EQ(flags.flag_esize(), 2u);
}

TEST(RegionFlags, AnElementSizeOfZeroIsRefusedWhenTheStoreIsMade) {
  const auto flags = new_region_flags({"a"}, 0);
  ASSERT_FALSE(flags);
  EXPECT_EQ(flags.error().text(), "Voxet Region Flags data is corrupt.");
}

TEST(ElevationGrid, StoresHeightsWithMarksAndReportsWhenNothingIsStored) {
  std::optional<ElevationGrid> elevation = ElevationGrid{};
  // The count is only a hint: one that no vector could hold must neither throw nor disturb later
  // pushes.
  reserve_elevations(elevation, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(push_elevation(elevation, 1.5), 0u);
  EXPECT_EQ(push_elevation(elevation, std::nullopt), 1u);
  EXPECT_EQ(elevation->heights, (std::vector<double>{1.5, 0.0}));
  EXPECT_EQ(elevation->missing, (std::vector<bool>{false, true}));

  std::optional<ElevationGrid> none;
  reserve_elevations(none, 10);
  // Without a grid the push reports no index and does not create one.
  EXPECT_EQ(push_elevation(none, 2.0), std::nullopt);
  EXPECT_FALSE(none);
}

}  // namespace
}  // namespace kel_geometry
