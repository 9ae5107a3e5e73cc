// GOCAD objects of every kind streamed to the Kel test server over TLS arrive as the import builds
// them in memory: the sample files of other tools, and test files of each mesh kind and each grid
// kind with properties, flags, region flags, heights, split nodes and split faces.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <string>
#include <utility>

#include "kel_parsers/gocad/header.hpp"
#include "kel_parsers/gocad/import.hpp"
#include "kel_parsers/gocad/property_setup.hpp"
#include "kel_testing/temporary_directory.hpp"
#include "reader_upload.hpp"
#include "server_copy.hpp"
#include "test_support.hpp"

namespace kel_parsers::gocad {
namespace {

using testing::be_floats;
using testing::be_shorts;
using testing::float_block;
using testing::short_block;

// Imports the file in memory and through the upload, each property with its own feature property
// id, and checks that the server holds what memory holds, and that the header inspection lists
// every property the import makes (each needs its id to be sent). Returns the in-memory import.
kel_geometry::SubdividedGeometry expect_streamed_as_imported(const std::filesystem::path& folder,
                                                             const std::string& file) {
  SCOPED_TRACE(file);
  // This import is the measure for everything below; the upload reads the same file with the same
  // options and differs only in its target.
  auto in_memory = parse_file(folder, file, std::nullopt, InMemoryTarget{}).get();
  EXPECT_TRUE(in_memory.has_value()) << in_memory.error().text();
  // ASSERT macros return without a value and cannot be used in a function that has a result. The
  // check is therefore written out, and an empty geometry goes back so that the caller can carry
  // on to its own checks.
  if (!in_memory) return kel_geometry::SubdividedGeometry(kel_geometry::GeometryDescription{}, {});
  const auto& properties = in_memory->header.properties;

  // The kind is left undefined, so it is not given to the header inspection in advance.
  auto headers = parse_header(folder, file, GeometryKind::Undefined);
  EXPECT_TRUE(headers.has_value()) << headers.error().text();
  if (headers && !headers->empty()) {
    const auto& listed = headers->front().properties;
    EXPECT_EQ(listed.size(), properties.size());
    // The loop stops at the shorter list. A difference in length has already been reported above
    // and must not lead to reading past the end of either one.
    for (std::size_t i = 0; i < std::min(listed.size(), properties.size()); ++i) {
      EXPECT_EQ(listed[i].name, properties[i].name);
      EXPECT_EQ(geometry_value_type(listed[i].property_type),
                kel_geometry::property_type(properties[i].data))
          << listed[i].name;
      EXPECT_EQ(listed[i].on_cells,
                properties[i].alignment == kel_geometry::PropertyAlignment::CellAligned)
          << listed[i].name;
    }
  }

  std::vector<std::optional<std::int64_t>> ids;
  // Ids start at 100 so that they differ from the positions in the list. Were they equal, an index
  // sent in place of an id would go unnoticed.
  for (std::size_t i = 0; i < properties.size(); ++i) ids.emplace_back(100 + i);
  // The upload chooses the target and passes it to this function, which then runs the import into
  // it.
  const auto feature = kel_parsers::testing::stream_to_test_server(
      [&](auto target) { return parse_file(folder, file, std::nullopt, std::move(target)); }, ids);
  testing::expect_server_copy_equals(*in_memory, feature);
  for (int i = 0; i < feature.collection.header.properties_size(); ++i) {
    // Property i must come back with 100 + i, which shows that each id stayed with its property
    // and that the order was kept.
    EXPECT_EQ(feature.collection.header.properties(i).feature_property_id(), 100 + i);
  }
  // The properties reference above points into the geometry that is moved out here, so it must not
  // be used after this line.
  return std::move(*in_memory);
}

// Gives each test a folder for the files it writes. The folder is held in an optional because it
// is made in SetUp, where a failure can be reported and keeps the test body from running.
class GocadUpload : public ::testing::Test {
 protected:
  void SetUp() override {
    auto created = kel_testing::TemporaryDirectory::create("gocad-upload");
    ASSERT_TRUE(created.has_value());
    folder_.emplace(std::move(*created));
  }
  // Makes no subfolders, so names have to be plain file names.
  void write(const std::string& name, std::string_view bytes) const {
    std::ofstream(folder_->path() / name, std::ios::binary) << bytes;
  }
  const std::filesystem::path& folder() const { return folder_->path(); }

 private:
  std::optional<kel_testing::TemporaryDirectory> folder_;
};

TEST_F(GocadUpload, TwoFacesWithAPropertyArriveWhole) {
  // 3,000 vertices per face: more than one batch of points for the first face.
  std::string text =
      "GOCAD TSurf 1\nHEADER {\nname:horizon\n}\nZPOSITIVE Depth\nPROPERTIES amp\nESIZES 1\n"
      "NO_DATA_VALUES -99\n";
  // The vertex ids run on over both faces, so the second face starts at 3001. This lets the test
  // see whether triangles are renumbered for each part.
  int id = 1;
  for (int face = 0; face < 2; ++face) {
    text += "TFACE\n";
    const int first = id;
    for (int i = 0; i < 3000; ++i, ++id) {
      // Every fiftieth vertex, starting with the first, carries the no-data value -99, which makes
      // 60 missing values in each face. The others carry i.5, so a shifted value would show.
      text += "PVRTX " + std::to_string(id) + " " + std::to_string(i) + " " + std::to_string(face) +
              " 10 " + (i % 50 == 0 ? "-99" : std::to_string(i) + ".5") + "\n";
    }
    // Each triangle takes three new vertices, giving 1,000 per face. The limit keeps all three ids
    // below the next free one, and so within the face just written.
    for (int i = first; i + 2 < id; i += 3) {
      text += "TRGL " + std::to_string(i) + " " + std::to_string(i + 1) + " " +
              std::to_string(i + 2) + "\n";
    }
  }
  text += "END\n";
  write("horizon.ts", text);
  const auto in_memory = expect_streamed_as_imported(folder(), "horizon.ts");
  ASSERT_EQ(in_memory.parts.size(), 2u);
  for (std::size_t p = 0; p < 2; ++p) {
    const auto& tin = std::get<kel_geometry::Tin>(in_memory.parts[p].kind);
    ASSERT_EQ(tin.points.size(), 3000u);
    EXPECT_EQ(tin.points.back(), (kel_geometry::Point{2999, static_cast<double>(p), -10}));
    // The second triangle is written as 4 5 6 in the first face and 3004 3005 3006 in the other.
    // Both become 3, 4, 5, because the indices count from zero at the start of their own part.
    EXPECT_EQ(tin.triangles[1], kel_geometry::new_triangle(3, 4, 5));
  }
}

TEST_F(GocadUpload, TheSampleFilesOfOtherToolsArriveAsImported) {
  // No expected values are given for these files. The test holds the upload, the header inspection
  // and the in-memory import against each other.
  for (const std::string file : {"2triangles.ts", "ts-2props.ts", "points.vs"}) {
    expect_streamed_as_imported(testing::sample_folder(), file);
  }
}

TEST_F(GocadUpload, EveryMeshKindArrivesAsImported) {
  // The second volume takes in vertex 2 of the first one through ATOM, as its vertex 6 and with
  // values of its own. The no-data values -1 and -99 and an entry that is not a number, x, are
  // spread over the columns, so that the missing marks are compared as well.
  write("solid.so",
        "GOCAD TSolid 1\nHEADER {\nname:solid\n}\nPROPERTIES rock grad\nESIZES 1 2\n"
        "PROP_STORAGE_TYPES Short Float\nNO_DATA_VALUES -1 -99\nTVOLUME\n"
        "PVRTX 1 0 0 0 3 0.5 -99\nPVRTX 2 1 0 0 -1 1.5 2\nPVRTX 3 0 1 0 4 2.5 3\n"
        "PVRTX 4 0 0 1 5 x 4\nTETRA 1 2 3 4\nTVOLUME\nPVRTX 5 2 0 0 6 1 1\nATOM 6 2 7 2 2\n"
        "PVRTX 7 2 1 0 8 3 3\nPVRTX 8 2 0 1 9 4 4\nTETRA 5 6 7 8\nEND\n");
  // This object has no properties, so the upload runs with an empty list of ids. The vertex
  // numbers go on in the second line, where the segment is 4 to 5.
  write("lines.pl",
        "GOCAD PLine 1\nHEADER {\nname:lines\n}\nZPOSITIVE Depth\nILINE\nVRTX 1 0 0 5\n"
        "VRTX 2 1 0 6\nVRTX 3 2 0 7\nSEG 1 2\nSEG 2 3\nILINE\nVRTX 4 0 1 5\nVRTX 5 1 1 5\n"
        "SEG 4 5\nEND\n");
  // One property of size 3 becomes three columns. Its no-data value stands once in the first
  // column and once in the last, so marks set for the wrong column would show.
  write("points.vs",
        "GOCAD VSet 1\nHEADER {\nname:points\n}\nPROPERTIES v\nESIZES 3\nNO_DATA_VALUES -9\n"
        "SUBVSET\nPVRTX 1 0 0 0 1 2 3\nPVRTX 2 1 0 0 -9 5 6\nSUBVSET\nPVRTX 3 0 0 9 7 8 -9\nEND\n");
  const auto solid = expect_streamed_as_imported(folder(), "solid.so");
  EXPECT_EQ(solid.parts.size(), 2u);
  EXPECT_EQ(solid.header.properties.size(), 3u);  // rock, grad, grad_1
  EXPECT_EQ(expect_streamed_as_imported(folder(), "lines.pl").parts.size(), 2u);
  const auto points = expect_streamed_as_imported(folder(), "points.vs");
  EXPECT_EQ(points.parts.size(), 2u);
  EXPECT_EQ(points.header.properties.size(), 3u);  // v, v_1, v_2
}

// 20 x 20 x 12 nodes: more values than one property batch holds.
TEST_F(GocadUpload, AVoxetArrivesWithItsPropertiesRegionFlagsAndHeights) {
  constexpr int nodes = 20 * 20 * 12;
  std::vector<float> density(nodes);
  std::vector<std::int16_t> facies(nodes);
  std::vector<float> heights(nodes);
  std::string colours;
  for (int i = 0; i < nodes; ++i) {
    // The missing values come at every 7th node here and every 11th in facies. The different steps
    // keep the two sets of marks apart if columns are mixed up.
    density[i] = i % 7 == 0 ? -9999.99F : 2.0F + static_cast<float>(i) / 8;
    facies[i] = static_cast<std::int16_t>(i % 11 == 0 ? -99 : i % 13);
    heights[i] = i % 17 == 0 ? -9999.0F : static_cast<float>(i) * 0.5F;
    // The first two bytes hold the node index, low byte first, and the last two are fixed, so that
    // nearly every node can be told from its neighbours by its colour.
    colours += std::string{static_cast<char>(i), static_cast<char>(i >> 8), '\x10', '\xFF'};
  }
  write("density.bin", be_floats(density));
  write("facies.bin", be_shorts(facies));
  write("z.bin", be_floats(heights));
  write("colour.bin", colours);
  // Two-byte region flags after 8 bytes of something else, and more after them.
  std::string flags(8, '\x7E');
  // With two bytes for each of the 4,800 nodes the flags end at byte 9,608, and what follows must
  // not be read.
  for (int i = 0; i < nodes; ++i) flags += std::string{static_cast<char>(i % 3), '\x01'};
  write("flags.bin", flags + "trailing");
  // In this object FLAGS_FILE names the region flags, while in the stratigraphic grid below it
  // names the node flags. FLAGS_ARRAY_LENGTH and AXIS_N are written out and have to be changed
  // together with the node count. The axes span 19, 19 and 11 steps, so 9500 / 19 gives 500 and
  // 1100 / 11 gives 100.
  write(
      "model.vo",
      "GOCAD Voxet 1\nHEADER {\nname:model\n}\nZPOSITIVE Depth\nAXIS_O 500000 6000000 -100\n"
      "AXIS_U 9500 0 0\nAXIS_V 0 1900 0\nAXIS_W 0 0 1100\nAXIS_MIN 0 0 0\nAXIS_MAX 1 1 1\n"
      "AXIS_N 20 20 12\n" +
          float_block(1, "density", "density.bin") + "PROP_NO_DATA_VALUE 1 -9999.99\n" +
          short_block(2, "facies", "facies.bin") + "PROP_NO_DATA_VALUE 2 -99\n" +
          "PROPERTY 3 colour\nPROP_ESIZE 3 4\nPROP_STORAGE_TYPE 3 RGBA\nPROP_FILE 3 colour.bin\n" +
          float_block(4, "Z", "z.bin") +
          "FLAGS_FILE flags.bin\nFLAGS_ESIZE 2\nFLAGS_OFFSET 8\nFLAGS_BIT_LENGTH 16\n"
          "FLAGS_ARRAY_LENGTH 4800\nREGION sand 1\nREGION clay 0\nEND\n");
  const auto model = expect_streamed_as_imported(folder(), "model.vo");
  ASSERT_EQ(model.parts.size(), 1u);
  const auto& voxet = std::get<kel_geometry::Voxet>(model.parts[0].kind);
  // 500 m, 100 m and 100 m between nodes; depth downwards.
  EXPECT_EQ(voxet.orientation.u_direction(), (kel_geometry::Vec3{500, 0, 0}));
  EXPECT_EQ(voxet.orientation.w_direction(), (kel_geometry::Vec3{0, 0, -100}));
  ASSERT_EQ(voxet.header.properties.size(), 4u);  // density, facies, colour and Z
  const auto& missing_density =
      std::get<kel_geometry::NumericColumn<float>>(voxet.header.properties[0].data).missing;
  // Counts the multiples of 7 from 0 to 4,799. The division rounds up because node 0 is missing
  // too: 4,806 / 7 is 686.
  EXPECT_EQ(std::count(missing_density.begin(), missing_density.end(), true), (nodes + 6) / 7);
  // Node 258 is 0x0102, written as the bytes 02 01 and followed by 10 FF. Taken with the first
  // byte highest, they give this value.
  EXPECT_EQ(std::get<kel_geometry::NumericColumn<std::int64_t>>(voxet.header.properties[2].data)
                .values[258],
            0x020110FF);
  ASSERT_TRUE(voxet.region_flags.has_value());
  EXPECT_EQ(voxet.region_flags->flag_data().size(), 2u * nodes);
  ASSERT_TRUE(voxet.elevation.has_value());
  // Height 3 was written as 3 * 0.5 = 1.5 and is negated because the object counts depth as
  // positive.
  EXPECT_EQ(voxet.elevation->heights[3], -1.5);
}

TEST_F(GocadUpload, A2DGridArrivesWithItsHeights) {
  constexpr int nodes = 70 * 70;
  std::vector<float> heights(nodes);
  std::vector<float> amplitude(nodes);
  for (int i = 0; i < nodes; ++i) {
    heights[i] = i % 9 == 0 ? -9999.0F : -300.0F - static_cast<float>(i % 70);
    amplitude[i] = static_cast<float>(i) * 0.25F;
  }
  write("top.z", be_floats(heights));
  write("top.amp", be_floats(amplitude));
  // AXIS_N has two numbers here, and the grid gets a third extent of 1. The axes span 69 steps, so
  // 1380 / 69 puts 20 between the rows. The property named Z supplies the heights.
  write("top.gs",
        "GOCAD GSurf 1\nHEADER {\nname:top\n}\nORIGIN 1000 2000 0\nAXIS_U 690 0 0\n"
        "AXIS_V 0 1380 0\nAXIS_W 0 0 1\nAXIS_MIN 0 0 0\nAXIS_MAX 1 1 1\nAXIS_N 70 70\n" +
            float_block(1, "Z", "top.z") + float_block(2, "amp", "top.amp") + "END\n");
  const auto top = expect_streamed_as_imported(folder(), "top.gs");
  const auto& grid = std::get<kel_geometry::Voxet>(top.parts.at(0).kind);
  EXPECT_EQ(grid.bound, (kel_geometry::GridBound{{0, 0, 0}, {70, 70, 1}}));
  EXPECT_EQ(grid.orientation.v_direction(), (kel_geometry::Vec3{0, 20, 0}));
  // Without ZPOSITIVE the heights stay below sea level, as written.
  EXPECT_EQ(grid.elevation->heights[1], -301.0);
}

// Points, node flags and region flags, cell properties, split nodes and split faces. A sided and a
// not sided face set share the name "fault": each keeps its own cell faces.
TEST_F(GocadUpload, AStratigraphicGridArrivesWithItsSplitNodesAndFaces) {
  std::vector<float> coordinates;
  for (int n = 0; n < 27; ++n) {
    // The first axis runs fastest and the layers lie 10 apart, so node 26 is (2, 2, 20) in the
    // file and has z -20 after the change for depth.
    coordinates.insert(coordinates.end(), {static_cast<float>(n % 3), static_cast<float>(n / 3 % 3),
                                           static_cast<float>(n / 9) * 10});
  }
  write("grid.pts", be_floats(coordinates));
  // 3 x 3 x 3 nodes enclose 2 x 2 x 2 cells, hence eight values. The third one is the no-data
  // value.
  write("grid.poro", be_floats({0.1F, 0.2F, -1.0F, 0.4F, 0.5F, 0.6F, 0.7F, 0.8F}));
  std::string node_flags;
  // The braces build the string from single characters, so the zero bytes are kept. Each node
  // takes four bytes, with its number in the last.
  for (int n = 0; n < 27; ++n) node_flags += std::string{'\0', '\0', '\0', static_cast<char>(n)};
  write("grid.nflags", node_flags);
  // There is one byte for each of the eight cells. A literal passed this way ends at its first
  // zero byte, so none of the flags may be zero here.
  write("grid.rflags", "\x01\x02\x01\x02\x01\x02\x01\x02");
  // The split nodes carry the numbers of their grid points: (1, 1, 1) is 1 + 3 + 9 = 13 and (2, 2,
  // 0) is 2 + 6 = 8. A tab between two pairs, and a sign in a set without sides, have to be
  // accepted as well.
  write("grid.sg",
        "GOCAD SGrid 1\nHEADER {\nname:layers\n}\nZPOSITIVE Depth\nAXIS_N 3 3 3\n"
        "POINTS_FILE grid.pts\nFLAGS_FILE grid.nflags\nREGION_FLAGS_FILE grid.rflags\n"
        "REGION_FLAGS_ESIZE 1\nREGION_FLAGS_OFFSET 0\nREGION_FLAGS_BIT_LENGTH 8\n"
        "REGION_FLAGS_ARRAY_LENGTH 8\nREGION top 0\nREGION base 1\nPROP_ALIGNMENT CELLS\n" +
            float_block(1, "poro", "grid.poro") + "PROP_NO_DATA_VALUE 1 -1\n" +
            "SPLIT 1 1 1 5 5 5 13 0 1 0 0 0 0 0 1\nSPLIT 2 2 0 6 6 6 8 1 0 0 0 0 0 0 0\n"
            "SPLIT 3 0 0 7 7 7 3 1 1 1 1 1 1 1 1\n"
            "FACE_SET fault 1\n3 2-\nSIDED_FACE_SET fault 2\n0 0+\t5 1-\nFACE_SET other 1\n"
            "7 2\nEND\n");
  const auto layers = expect_streamed_as_imported(folder(), "grid.sg");
  const auto& grid = std::get<kel_geometry::SGrid>(layers.parts.at(0).kind);
  EXPECT_EQ(grid.points.size(), 27u);
  EXPECT_EQ(grid.points[26], (kel_geometry::Point{2, 2, -20}));
  // (3, 0, 0) lies outside the 3 x 3 x 3 nodes.
  ASSERT_EQ(grid.split_nodes.size(), 2u);
  EXPECT_EQ(grid.split_nodes[0].data.destination, (kel_geometry::Point{5, 5, -5}));
  // The key holds the name and the sided mark, so the checks do not depend on the order of the
  // faces. A set that did not arrive yields an empty list below and fails the comparison.
  std::map<std::pair<std::string, bool>, std::vector<std::uint64_t>> cells;
  for (const auto& face : grid.split_faces) cells[{face.face_name, face.sided}] = face.cell_indices;
  EXPECT_EQ(cells[std::pair(std::string("fault"), true)], (std::vector<std::uint64_t>{0, 5}));
  EXPECT_EQ(cells[std::pair(std::string("fault"), false)], (std::vector<std::uint64_t>{3}));
  EXPECT_EQ(cells[std::pair(std::string("other"), false)], (std::vector<std::uint64_t>{7}));
}

}  // namespace
}  // namespace kel_parsers::gocad
