/*
 * Exercises a structured grid through free functions that take the grid and change it in place.
 * Creation can fail on property alignment, so the helpers return the expected object and tests
 * unwrap it once it should succeed. Node flags, split faces, points and split nodes are then
 * appended, and the returned indices or counts show what was stored.
 */
#include "kel_geometry/s_grids.hpp"

#include <gtest/gtest.h>

namespace kel_geometry {
namespace {

// The properties share one name and type, so alignment is the only thing that differs between
// cases.
GeometryHeader header_with(std::vector<PropertyAlignment> alignments) {
  GeometryHeader header;
  for (const auto alignment : alignments) {
    header.properties.push_back(new_geometry_property("p", PropertyType::Float32, alignment));
  }
  return header;
}

std::expected<SGrid, ErrorReport> grid(bool node_flags, PropertyAlignment alignment,
                                       std::vector<PropertyAlignment> properties = {}) {
  return new_sgrid(header_with(std::move(properties)), GridBound{{0, 0, 0}, {2, 2, 2}}, {},
                   std::nullopt, node_flags, {}, {}, alignment);
}

TEST(NewSGrid, EveryPropertyMustShareTheGridAlignment) {
  using enum PropertyAlignment;
  struct Case {
    PropertyAlignment grid;
    std::vector<PropertyAlignment> properties;
    bool ok;
  };
  // A grid without properties fits either alignment, while a single deviating property is enough
  // to refuse it.
  const Case cases[] = {
      {CellAligned, {}, true},
      {PointAligned, {}, true},
      {CellAligned, {CellAligned, CellAligned}, true},
      {CellAligned, {CellAligned, PointAligned}, false},
      {PointAligned, {CellAligned}, false},
  };
  for (const auto& c : cases) {
    const auto made = grid(false, c.grid, c.properties);
    EXPECT_EQ(made.has_value(), c.ok);
    if (!c.ok) {
      EXPECT_EQ(made.error().text(),
                "Expected SGrid property alignment does not match property alignments.");
    }
  }
}

TEST(SGridNodeFlags, IndexEachWholeElementAndRejectOtherSizes) {
  auto g = grid(true, PropertyAlignment::PointAligned).value();
  ASSERT_TRUE(g.node_flags);
  // The element size of 4 is set when the grid is made; the caller passes only a yes or no.
  EXPECT_EQ(g.node_flags->flag_esize(), 4u);
  const std::vector<std::uint8_t> element(4, 1);
  EXPECT_EQ(add_sgrid_node_flags(g, element).value(), 0u);
  const auto rejected = add_sgrid_node_flags(g, std::vector<std::uint8_t>(2, 1));
  ASSERT_FALSE(rejected);
  EXPECT_EQ(rejected.error().text(), "Voxet Region Flags data is corrupt.");
  // Indices count elements, not bytes, and the refused 2-byte push used none up, so the next one
  // is 1.
  EXPECT_EQ(add_sgrid_node_flags(g, element).value(), 1u);
}

TEST(SGridNodeFlags, AGridWithoutNodeFlagsStoresNothingWhateverTheSize) {
  auto g = grid(false, PropertyAlignment::PointAligned).value();
  // Even 2 bytes, an error on a grid with flags, succeed here with no index.
  for (const std::size_t size : {0u, 2u, 4u}) {
    const auto added = add_sgrid_node_flags(g, std::vector<std::uint8_t>(size, 1));
    ASSERT_TRUE(added);
    EXPECT_EQ(*added, std::nullopt);
  }
  EXPECT_FALSE(g.node_flags);
}

TEST(SGridSplitFaces, AreFoundByNameAndSidednessTogether) {
  auto g = grid(false, PropertyAlignment::CellAligned).value();
  EXPECT_EQ(split_face_index(g, 3, true, "faultA"), 0u);
  EXPECT_EQ(split_face_index(g, 3, false, "faultB"), 1u);
  // The number is not part of the key: 99 still finds face 0. A pair of name and sidedness not
  // seen before, like faultA with false below, adds a face at the end.
  EXPECT_EQ(split_face_index(g, 99, true, "faultA"), 0u);
  EXPECT_EQ(split_face_index(g, 3, false, "faultA"), 2u);
  ASSERT_EQ(g.split_faces.size(), 3u);

  EXPECT_TRUE(add_sgrid_cell_face(g, 1, 42, FaceOrientation::WMinus));
  // Three faces exist, so face 3 is out of range and the result is false. An accepted call adds
  // the cell and its orientation to two parallel lists.
  EXPECT_FALSE(add_sgrid_cell_face(g, 3, 43, FaceOrientation::UPlus));
  EXPECT_EQ(g.split_faces[1].cell_indices, std::vector<std::uint64_t>{42});
  EXPECT_EQ(g.split_faces[1].face_orientations,
            std::vector<FaceOrientation>{FaceOrientation::WMinus});
  EXPECT_TRUE(g.split_faces[0].cell_indices.empty());
}

TEST(SGridPointsAndSplitNodes, AppendInOrder) {
  auto g = grid(false, PropertyAlignment::PointAligned).value();
  for (std::uint64_t i = 0; i < 10; ++i) EXPECT_EQ(push_sgrid_point(g, {double(i), 0, 0}), i);
  const IndexedSplitNode node{7, {{1, 1, 1}, 3, {}}};
  EXPECT_EQ(add_sgrid_split_node(g, node), (SplitNodeAdded{7, 1}));
  // The same node is stored again rather than merged; the second number is the count after adding.
  EXPECT_EQ(add_sgrid_split_node(g, node), (SplitNodeAdded{7, 2}));
}

}  // namespace
}  // namespace kel_geometry
