// Merging facet corners into an indexed mesh by their exact bit patterns.
#include "kel_parsers/stl/indexed_mesh.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "stl_files.hpp"

namespace kel_parsers::stl {
namespace {

using Indices = std::array<std::uint64_t, 3>;

// Checks that to_indexed_mesh gives equal corners one shared vertex and keeps the triangles in
// facet order. The cube covers many facets that share corners, and the table of single facets
// covers the cases where equality by bits and equality by value differ. Vertices are numbered in
// order of first appearance, which the expected indices rely on.
TEST(IndexedMesh, CubeCornersMergeIntoEightVertices) {
  const auto cube = testing::unit_cube();
  const IndexedMesh mesh = to_indexed_mesh(cube);
  ASSERT_EQ(mesh.vertices.size(), 8u);
  ASSERT_EQ(mesh.triangles.size(), 12u);
  EXPECT_EQ(mesh.triangles[0].vertices, (Indices{0, 1, 2}));
  // Every triangle still names its facet's corners in their order.
  for (std::size_t t = 0; t < cube.size(); ++t) {
    for (std::size_t c = 0; c < 3; ++c) {
      // Looking the position up through the index catches a wrong merge that the two sizes alone
      // would not show.
      EXPECT_EQ(mesh.vertices.at(mesh.triangles[t].vertices[c]), cube[t].corners[c]);
    }
  }
}

struct MergeCase {
  const char* name;
  Facet facet;
  Indices indices;
  std::size_t vertex_count;
};

class CornerMerging : public ::testing::TestWithParam<MergeCase> {};

TEST_P(CornerMerging, MergesOnlyIdenticalBits) {
  const IndexedMesh mesh = to_indexed_mesh(std::vector<Facet>{GetParam().facet});
  EXPECT_EQ(mesh.vertices.size(), GetParam().vertex_count);
  EXPECT_EQ(mesh.triangles.at(0).vertices, GetParam().indices);
  EXPECT_EQ(mesh.triangles.at(0).normal, GetParam().facet.normal);
}

// Using one constant gives both corners the same bits. Compared by value they would never merge,
// as a NaN is unequal to itself.
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

// In the first case corner 0 becomes vertex 0, the corner with -0.0F becomes vertex 1 and the
// third repeats the first, giving {0, 1, 0} and 2 vertices. The nextafter case does the same with
// two neighbouring floats. A facet with two identical corners is kept as a triangle, not dropped.
INSTANTIATE_TEST_SUITE_P(
    Cases, CornerMerging,
    ::testing::Values(
        MergeCase{"SignOfZeroKeepsVerticesApart",
                  {{}, {{{0, 0, 0}, {-0.0F, 0, 0}, {0, 0, 0}}}},
                  {0, 1, 0},
                  2},
        MergeCase{
            "TwoIdenticalCorners", {{0, 0, 1}, {{{1, 2, 3}, {1, 2, 3}, {4, 5, 6}}}}, {0, 0, 1}, 2},
        MergeCase{"NoToleranceMerging",
                  {{}, {{{1, 0, 0}, {std::nextafter(1.0F, 2.0F), 0, 0}, {1, 0, 0}}}},
                  {0, 1, 0},
                  2},
        MergeCase{
            "SameNanBitsMerge", {{}, {{{kNan, 0, 0}, {kNan, 0, 0}, {0, 0, 0}}}}, {0, 0, 1}, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IndexedMesh, NoFacetsNoVertices) {
  const IndexedMesh mesh = to_indexed_mesh({});
  EXPECT_TRUE(mesh.vertices.empty());
  EXPECT_TRUE(mesh.triangles.empty());
}

}  // namespace
}  // namespace kel_parsers::stl
