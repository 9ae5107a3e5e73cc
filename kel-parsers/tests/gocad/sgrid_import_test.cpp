// Importing GOCAD stratigraphic grids with points, node flags and property files written by the
// tests.
#include "kel_parsers/gocad/sgrid_import.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "kel_geometry/subdivided_geometry.hpp"
#include "kel_helper/tracing.hpp"
#include "kel_parsers/gocad/import.hpp"
#include "test_support.hpp"

namespace kel_parsers::gocad {
namespace {

using kel_geometry::FaceOrientation;
using testing::be_floats;
using testing::TempFolder;

// The eight nodes of one cell, z of node n being n.
std::string cube_points() {
  std::vector<float> coordinates;
  for (int n = 0; n < 8; ++n) {
    // Bit 0 of n gives x and bit 1 gives y, so x runs fastest through the file: node 5, binary
    // 101, lies at (1, 0, 5). Eight nodes of three floats make the 96 bytes that a grid of 2 x 2 x
    // 2 nodes needs.
    coordinates.insert(
        coordinates.end(),
        {static_cast<float>(n & 1), static_cast<float>((n >> 1) & 1), static_cast<float>(n)});
  }
  return be_floats(coordinates);
}

// Builds a header that imports as it stands: 2 x 2 x 2 nodes enclose one cell, so the cell-aligned
// poro needs just one float. The extra records go in right before END, which lets a test add to a
// working grid or break it in one place. The two files named here have to be in the folder
// already.
std::string sgrid(std::string_view extra) {
  return "GOCAD SGrid 1\nHEADER {\nname:layers\n}\nAXIS_N 2 2 2\nPOINTS_FILE pts.bin\n"
         "PROP_ALIGNMENT CELLS\nPROPERTY 1 poro\nPROP_ESIZE 1 4\nPROP_ETYPE 1 IEEE\n"
         "PROP_FORMAT 1 RAW\nPROP_FILE 1 poro.bin\n" +
         std::string(extra) + "END\n";
}

class GocadSGridImport : public TempFolder {
 protected:
  void SetUp() override {
    // The base class makes the folder that the writes below go into, so it has to run first.
    TempFolder::SetUp();
    write("pts.bin", cube_points());
    write("poro.bin", be_floats({0.25F}));
  }
  // Writes the text to grid.sg and waits for the import of that file. A later call overwrites the
  // file, so one test can import many texts in turn.
  std::expected<kel_geometry::SubdividedGeometry, kel_geometry::ErrorReport> import(
      std::string_view text, std::optional<ReaderImportOptions> options = std::nullopt) {
    write("grid.sg", text);
    return parse_file(folder_, "grid.sg", std::move(options), InMemoryTarget{}).get();
  }
};

TEST_F(GocadSGridImport, GridGetsPointsPropertiesSplitNodesAndFaces) {
  // Node flags take four bytes per node, so eight nodes need 32 bytes. Their values are not
  // compared below, only that the grid has flags.
  write("nodes.bin", std::string(32, '\x01'));
  // The second pair of the sided set is broken over two lines, cell 0 on one and face 2- on the
  // next, so pairs have to be read across line ends. The set without sides holds one pair although
  // it declares a length of 2, and that is accepted too.
  const auto result =
      import(sgrid("ZPOSITIVE Depth\nFLAGS_FILE nodes.bin\n"
                   "SPLIT 1 1 1 9 9 9 7 0 1 0 0 2 0 0 0\nSPLIT 2 0 0 1 1 1 7 0 0 0 0 0 0 0 0\n"
                   "SIDED_FACE_SET fault 2\n0 0+ 0\n2-\nFACE_SET fault 2\n0 1\n"));
  ASSERT_TRUE(result) << result.error().text();
  EXPECT_EQ(result->header.name, "layers");
  const auto& grid = std::get<kel_geometry::SGrid>(result->parts.at(0).kind);
  EXPECT_EQ(grid.bound, (kel_geometry::GridBound{{0, 0, 0}, {2, 2, 2}}));
  ASSERT_EQ(grid.points.size(), 8u);
  // The file holds (1, 1, 7) for the last node; ZPOSITIVE Depth turns z into -7.
  EXPECT_EQ(grid.points[7], (kel_geometry::Point{1, 1, -7}));
  EXPECT_EQ(grid.property_alignment, kel_geometry::PropertyAlignment::CellAligned);
  const auto& poro = std::get<kel_geometry::NumericColumn<float>>(grid.header.properties[0].data);
  EXPECT_EQ(poro.values, (std::vector<float>{0.25F}));
  EXPECT_TRUE(grid.node_flags.has_value());
  // The node at (2, 0, 0) lies outside the 2 x 2 x 2 nodes and is left out.
  ASSERT_EQ(grid.split_nodes.size(), 1u);
  // The grid point (1, 1, 1) becomes a flat index with the first axis running fastest: 1 + 1 * 2 +
  // 1 * 4 = 7.
  EXPECT_EQ(grid.split_nodes[0].index, 7u);
  // The destination was written as 9 9 9. Its z is negated like that of the grid's own points, or
  // the split node would end up on the other side of zero.
  EXPECT_EQ(grid.split_nodes[0].data.destination, (kel_geometry::Point{9, 9, -9}));
  ASSERT_EQ(grid.split_faces.size(), 2u);
  // The sets share the name "fault", so the sided mark tells them apart, and the order in which
  // they are stored does not matter. The digits 0, 1 and 2 stand for the U, V and W faces; a digit
  // without a sign, as in "0 1", counts as plus.
  for (const auto& face : grid.split_faces) {
    EXPECT_EQ(face.face_name, "fault");
    if (face.sided) {
      EXPECT_EQ(face.cell_indices, (std::vector<std::uint64_t>{0, 0}));
      EXPECT_EQ(face.face_orientations,
                (std::vector{FaceOrientation::UPlus, FaceOrientation::WMinus}));
    } else {
      EXPECT_EQ(face.face_orientations, (std::vector{FaceOrientation::VPlus}));
    }
  }
}

TEST_F(GocadSGridImport, ElevationKeepsZAndAByteRangeSelectsTheObject) {
  const std::string before = "GOCAD VSet 1\nHEADER {\nname:v\n}\nVRTX 1 0 0 0\nEND\n";
  // Elevation, written or (as GOCAD reads a missing ZPOSITIVE) not, keeps z.
  for (const std::string zpositive : {"ZPOSITIVE Elevation\n", ""}) {
    const std::string object = sgrid(zpositive);
    // The object sits between two copies of a VSet. The range starts at its first byte and ends
    // one past its last, so neither neighbour may end up in the result; std::get would throw if
    // the first part were not a grid.
    auto options = default_reader_options();
    options.start_offset = before.size();
    options.end_offset = before.size() + object.size();
    const auto result = import(before + object + before, options);
    ASSERT_TRUE(result) << result.error().text();
    EXPECT_EQ(std::get<kel_geometry::SGrid>(result->parts.at(0).kind).points[7].z, 7.0);
  }
}

TEST_F(GocadSGridImport, ReadingTellsItsStepsAtDebugLevel) {
  // The capture has to be open before the import starts, so that the events of the import fall
  // within its lifetime.
  kel_helper::tracing::ScopedCapture capture;
  // One split face is enough to bring out the messages about inserting a face and its cell faces.
  ASSERT_TRUE(import(sgrid("SIDED_FACE_SET f 1\n0 1-\n")));
  std::vector<std::string> messages;
  for (const auto& event : capture.events()) {
    if (event.target == "kel_parsers::gocad::s_grid") {
      EXPECT_EQ(event.level, kel_helper::tracing::Level::debug) << event.message;
      messages.push_back(event.message);
    }
  }
  const auto emitted = [&](std::string_view start) {
    return std::any_of(messages.begin(), messages.end(),
                       [&](const std::string& message) { return message.starts_with(start); });
  };
  // Only the start of each message is compared, since many go on with values from the run. The
  // match is letter by letter, so a reworded message has to be changed here as well. The values
  // that are spelled out come from the text above: AXIS_N 2 2 2, the eight nodes and the set f of
  // length 1.
  for (const std::string_view start :
       {"read count:", "total_read:", "bytes read = ", "Lines: ", "buffer len = ", "rem le = ",
        "rem:", "line:", "file:pts.bin, axis_n:[2, 2, 2]", "grid boudns ",
        "get theoretical cell count: 8", "parsing and inserting split face", "name:f, length:1",
        "Cell face: "}) {
    EXPECT_TRUE(emitted(start)) << start;
  }
}

TEST_F(GocadSGridImport, BrokenGridsFailWithTheirMessage) {
  // Six bytes fit neither use below: the node flags need 32 bytes and the points 96.
  write("odd.bin", "123456");
  struct Case {
    std::string text;
    std::string message;
  };
  // Each text departs from a working grid in one respect. An AXIS_N with two numbers gives the
  // same message as a missing POINTS_FILE, because the grid needs both to place its nodes.
  const Case cases[] = {
      {"GOCAD SGrid 1\nAXIS_N 2 2 2\nPOINTS_FILE pts.bin\nEND\n", "No Header found"},
      {"GOCAD SGrid 1\nHEADER {\nname:g\n}\nAXIS_N 2 2\nPOINTS_FILE pts.bin\nEND\n",
       "No points file/AXIS_N found for SGrid"},
      {"GOCAD SGrid 1\nHEADER {\nname:g\n}\nAXIS_N 2 2 2\nEND\n",
       "No points file/AXIS_N found for SGrid"},
      {"GOCAD SGrid 1\nHEADER {\nname:g\n}\nAXIS_N 2 2 2\nPOINTS_FILE pts.bin\nEND\n",
       "SGrid header file should contain PROP_ALIGNMENT but it was not found."},
      {sgrid("FLAGS_FILE odd.bin\n"), "Corrupt node flags file."},
      // Declared regions are never dropped for want of their file.
      {sgrid("REGION_FLAGS_ESIZE 1\nREGION_FLAGS_OFFSET 0\nREGION_FLAGS_BIT_LENGTH 8\n"
             "REGION_FLAGS_ARRAY_LENGTH 1\nREGION a 0\n"),
       "Regions are declared, but REGION_FLAGS_FILE is missing"},
      {"GOCAD SGrid 1\nHEADER {\nname:g\n}\nAXIS_N 2 2 2\nPOINTS_FILE odd.bin\n"
       "PROP_ALIGNMENT POINTS\nEND\n",
       "Corrupt point file."},
      {sgrid("SIDED_FACE_SET f 1\n0 3+\n"), "Invalid Face number: 3+"},
      {sgrid("SIDED_FACE_SET f 2\n0 0+ 1\n"), "Invalid Split Face:name=f, length=2, data="},
  };
  for (const Case& c : cases) {
    const auto result = import(c.text);
    ASSERT_FALSE(result) << c.text;
    // Comparing the start is enough, and needed for the split face message, which goes on with the
    // set's own text after "data=".
    EXPECT_TRUE(result.error().text().starts_with(c.message)) << result.error().text() << "\n"
                                                              << c.text;
  }
}

TEST(GocadSplitFaceData, PairsOfCellAndFaceBecomeCellFaces) {
  struct Case {
    std::string data;
    std::vector<std::uint64_t> cells;
    std::string error;
  };
  // Blanks, tabs and line ends all separate the entries. A cell number is read up to its first
  // other character, so "12abc" is cell 12. Pairs are inserted as they are read: "5 0+ 7" fails on
  // the cell without a face, but cell 5 stays in the grid.
  const Case cases[] = {
      {"", {}, ""},
      {"5 0+  \t7\n2", {5, 7}, ""},
      {"12abc 1-", {12}, ""},
      {"5 0+ 7", {5}, "Invalid Split Face:name=f, length=3, data=5 0+ 7"},
      {"x 0+", {}, "Nom Error parsing T"},
      {"3 3+", {}, "Invalid Face number: 3+"},
  };
  for (const Case& c : cases) {
    // Each case gets a geometry of its own, so cells from an earlier case cannot add to the next.
    // The grid has to be created first, as the split face is inserted into it.
    kel_geometry::GeometryDescription description;
    kel_geometry::SubdividedGeometry geometry(description, {});
    ASSERT_TRUE(geometry.create_sgrid({{0, 0, 0}, {2, 2, 2}}, std::nullopt, false, {},
                                      kel_geometry::PropertyAlignment::PointAligned, {}));
    // The 3 is the declared length of the set. It turns up in the error text as length=3 but is
    // not held against the pairs: two pairs and one pair both pass with it.
    const auto added = parse_and_insert_split_face(geometry, 3, "f", c.data, true);
    EXPECT_EQ(added ? "" : added.error().text(), c.error) << c.data;
    const auto& grid = std::get<kel_geometry::SGrid>(geometry.parts[0].kind);
    // A case that fails before its first pair, or has no data, may leave no split face at all, so
    // the first one is read only if there is one.
    const std::vector<std::uint64_t> cells =
        grid.split_faces.empty() ? std::vector<std::uint64_t>{} : grid.split_faces[0].cell_indices;
    EXPECT_EQ(cells, c.cells) << c.data;
  }
}

}  // namespace
}  // namespace kel_parsers::gocad
