// Importing GOCAD voxets and 2-D grids with big-endian side files written by the tests.
#include "kel_parsers/gocad/grid_import.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "kel_geometry/subdivided_geometry.hpp"
#include "kel_parsers/gocad/import.hpp"
#include "kel_parsers/gocad/side_files.hpp"
#include "test_support.hpp"

namespace kel_parsers::gocad {
namespace {

using testing::be_floats;
using testing::be_shorts;
using testing::float_block;
using testing::short_block;
using testing::TempFolder;

// A 2 x 3 x 1 voxet (one flat axis) over [0, 1] x [0, 3] x [0, 1].
std::string voxet(std::string_view extra) {
  // The fixed axes give 2 x 3 x 1 = 6 nodes, so a property file that goes with this header needs
  // six values: 24 bytes of floats or 12 bytes of shorts. The extra entries land before END, and
  // each of them must bring its own line break.
  return "GOCAD Voxet 1\nHEADER {\nname:cube\n}\nAXIS_O 100 200 -50\nAXIS_U 1 0 0\n"
         "AXIS_V 0 1 0\nAXIS_W 0 0 1\n# range and nodes\nAXIS_MIN 0 0 0\nAXIS_MAX 1 3 1\nAXIS_N 2 "
         "3 1\n" +
         std::string(extra) + "END\n";
}

// Runs whole imports from a temporary folder. A test first writes the side files its header names,
// then passes the header text to import or error_of. Side files stay in the folder between
// imports, so one test can import several headers against the same data.
class GocadGridImport : public TempFolder {
 protected:
  std::expected<kel_geometry::SubdividedGeometry, kel_geometry::ErrorReport> import(
      std::string_view text, std::optional<ReaderImportOptions> options = std::nullopt) {
    write("grid.vo", text);
    // get() waits for the import to finish, so the result is complete on return and the side files
    // must exist before the call. An empty options argument is handed on as it is.
    return parse_file(folder_, "grid.vo", std::move(options), InMemoryTarget{}).get();
  }
  // A successful import yields the text "no error", so a test can compare a single string whether
  // it expects a failure or a success.
  std::string error_of(std::string_view text) {
    auto result = import(text);
    return result ? "no error" : result.error().text();
  }
};

TEST(GocadAxisEntry, TakesTheFirstEntryWithTheWantedNumberOfNumericValues) {
  // The first AXIS_U has two numbers and the second starts with a letter, so a search for three
  // numbers has to pass over both and take 2 0 0.
  const std::string text =
      "AXIS_U 1 0\nAXIS_U a 0 0\nAXIS_U 2 0 0\nAXIS_N 10 20 1\nAXIS_N 10 20\nEND\n";
  const auto batch = read_record_batch(text, true);
  ASSERT_TRUE(batch);
  const auto& records = batch->records;
  EXPECT_EQ(find_axis_entry("AXIS_U", records, 3), (std::array<double, 3>{2, 0, 0}));
  // The wanted count is a minimum: a search for two numbers accepts the earlier entry with three
  // and keeps its third value, 1.
  EXPECT_EQ(find_axis_entry("AXIS_N", records, 2), (std::array<double, 3>{10, 20, 1}));
  EXPECT_EQ(find_axis_entry("AXIS_MAX", records, 3).error().text(),
            "No valid AXIS_MAX entry found");
}

TEST(GocadAxisEntry, IndicesRoundHalvesAwayFromZero) {
  EXPECT_EQ(round_to_index(1.5), 2);
  EXPECT_EQ(round_to_index(-1.5), -2);
  // Converting a double outside the integer range is undefined in C++, so values too large must
  // saturate, and NaN, which has no integer counterpart, must become 0.
  EXPECT_EQ(round_to_index(1e300), INT64_MAX);
  EXPECT_EQ(round_to_index(std::nan("")), 0);
}

TEST_F(GocadGridImport, VoxetGetsItsGridPropertiesAndRegionFlags) {
  // The third of the six values is the no-data one; further down it has to come out as a stored 0
  // with its missing flag set.
  write("density.bin", be_floats({1, 2, -9999, 4, 5, 6}));
  // The -99 must count as missing although the header below gives -99.7. Dropping the fraction
  // turns -99.7 into -99, whereas rounding would give -100 and leave the value in the data.
  write("facies.bin", be_shorts({7, -99, 9, 10, 11, 12}));
  // Four filler bytes precede the flags. FLAGS_OFFSET 4 has to skip them, and an array length of 6
  // with an element size of 1 then covers exactly ABCDEF.
  write("flags.bin", std::string(4, '\x55') + "ABCDEF");
  // Property 3 is a four-byte INTEGER block, a kind that is not imported, and its missing.bin is
  // never written. The import can therefore succeed only if blocks left out do not have their
  // files opened.
  const auto result =
      import(voxet(float_block(1, "density", "density.bin") +
                   short_block(2, "facies", "facies.bin") + "PROP_NO_DATA_VALUE 2 -99.7\n" +
                   "PROPERTY 3 skipped\nPROP_ESIZE 3 4\nPROP_ETYPE 3 INTEGER\n"
                   "PROP_FILE 3 missing.bin\n" +
                   "FLAGS_FILE flags.bin\nFLAGS_ARRAY_LENGTH 6\nFLAGS_BIT_LENGTH 8\nFLAGS_ESIZE 1\n"
                   "FLAGS_OFFSET 4\nREGION b 5\nREGION a 0\n"));
  ASSERT_TRUE(result) << result.error().text();
  // No ZPOSITIVE: GOCAD's Elevation, z as written.
  EXPECT_EQ(result->header.origin, (kel_geometry::Point{100, 200, -50}));
  ASSERT_EQ(result->parts.size(), 1u);
  const auto& part = std::get<kel_geometry::Voxet>(result->parts[0].kind);
  // The upper corner of the bound is exclusive: nodes 0 to 1, 0 to 2 and 0 to 0 give the end {2,
  // 3, 1}.
  EXPECT_EQ(part.bound, (kel_geometry::GridBound{{0, 0, 0}, {2, 3, 1}}));
  // Two nodes over [0, 1] are 1 apart, three over [0, 3] are 1.5 apart.
  EXPECT_EQ(part.orientation.u_direction(), (kel_geometry::Vec3{1, 0, 0}));
  EXPECT_EQ(part.orientation.v_direction(), (kel_geometry::Vec3{0, 1.5, 0}));
  // The flat axis is rebuilt as the unit normal of the others, scaled by their smaller step.
  EXPECT_EQ(part.orientation.w_direction(), (kel_geometry::Vec3{0, 0, 1}));
  // Density and facies remain; the INTEGER block is dropped without an error.
  ASSERT_EQ(part.header.properties.size(), 2u);
  const auto& density =
      std::get<kel_geometry::NumericColumn<float>>(part.header.properties[0].data);
  EXPECT_EQ(density.values, (std::vector<float>{1, 2, 0, 4, 5, 6}));
  EXPECT_EQ(density.missing, (std::vector<bool>{false, false, true, false, false, false}));
  // Shorts are widened to 64-bit integers, so the column has to be fetched with that type;
  // std::get throws for another alternative.
  const auto& facies =
      std::get<kel_geometry::NumericColumn<std::int64_t>>(part.header.properties[1].data);
  EXPECT_EQ(facies.values, (std::vector<std::int64_t>{7, 0, 9, 10, 11, 12}));
  EXPECT_EQ(facies.missing[1], true);
  ASSERT_TRUE(part.region_flags.has_value());
  // The header declares b before a, so the names do not follow declaration order. Sorting by name
  // and sorting by bit number (0 before 5) both give the order expected here.
  EXPECT_EQ(part.region_flags->flag_names(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(part.region_flags->flag_data(),
            (std::vector<std::uint8_t>{'A', 'B', 'C', 'D', 'E', 'F'}));
  EXPECT_FALSE(part.elevation.has_value());

  // The same grid with z counted downwards: the origin's z of -50 becomes 50, and the W axis is
  // mirrored with it so that nodes and origin stay consistent.
  const auto depth = import(voxet("ZPOSITIVE Depth\n" + float_block(1, "density", "density.bin")));
  ASSERT_TRUE(depth) << depth.error().text();
  EXPECT_EQ(depth->header.origin, (kel_geometry::Point{100, 200, 50}));
  const auto& mirrored = std::get<kel_geometry::Voxet>(depth->parts[0].kind);
  // This axis has a single node and is rebuilt from U and V, yet it must still point down: the
  // mirroring has to reach a flat axis too.
  EXPECT_EQ(mirrored.orientation.w_direction(), (kel_geometry::Vec3{0, 0, -1}));
}

// A regional model: 10 x 10 x 5 nodes at 500 m, 100 m and 250 m, the way GOCAD writes it
// (AXIS_U spans the first to the last node).
TEST_F(GocadGridImport, VoxetNodesAreSpacedAcrossTheRangeFromFirstToLastNode) {
  // The header below asks for 10 x 10 x 5 = 500 values.
  write("v.bin", be_floats(std::vector<float>(500, 1.0F)));
  const auto result = import(
      "GOCAD Voxet 1\nHEADER {\nname:model\n}\nAXIS_O 500000 6000000 -2000\n"
      "AXIS_U 4500 0 0\nAXIS_V 0 900 0\nAXIS_W 0 0 1000\nAXIS_MIN 0 0 0\nAXIS_MAX 1 1 1\n"
      "AXIS_N 10 10 5\n" +
      float_block(1, "v", "v.bin") + "END\n");
  ASSERT_TRUE(result) << result.error().text();
  const auto& part = std::get<kel_geometry::Voxet>(result->parts[0].kind);
  EXPECT_EQ(part.bound, (kel_geometry::GridBound{{0, 0, 0}, {10, 10, 5}}));
  // The step is the axis vector times the range, divided by the node count less one: 4500 x (1 -
  // 0) / (10 - 1) = 500. Dividing by the count itself would give 450 and pull the last node away
  // from the end of the axis. V gives 900 / 9 = 100 and W 1000 / 4 = 250.
  EXPECT_EQ(part.orientation.u_direction(), (kel_geometry::Vec3{500, 0, 0}));
  EXPECT_EQ(part.orientation.v_direction(), (kel_geometry::Vec3{0, 100, 0}));
  EXPECT_EQ(part.orientation.w_direction(), (kel_geometry::Vec3{0, 0, 250}));
  // The last node is AXIS_O + AXIS_U + AXIS_V + AXIS_W, as in GOCAD; a SEG-Y survey of 10 x 10
  // traces 500 m and 100 m apart is placed node for node the same way (origin + index x step).
  EXPECT_EQ(kel_geometry::grid_point_to_world(part.orientation, result->header.origin, {9, 9, 4}),
            (kel_geometry::Point{504500, 6000900, -1000}));
}

TEST_F(GocadGridImport, RangesThatAreNoWholeNumberOfStepsKeepTheirNodesInPlace) {
  // Two nodes at -0.25 and 0.75 along U: one step, and the first node a quarter of U before
  // AXIS_O, although the index box starts at round(-0.25) = 0.
  write("v.bin", be_floats({1, 2, 3, 4}));
  const auto voxel = import(
      "GOCAD Voxet 1\nHEADER {\nname:shifted\n}\nAXIS_O 10 20 30\nAXIS_U 4 0 0\n"
      "AXIS_V 0 2 0\nAXIS_W 0 0 1\nAXIS_MIN -0.25 0 0\nAXIS_MAX 0.75 1 1\nAXIS_N 2 2 1\n" +
      float_block(1, "v", "v.bin") + "END\n");
  ASSERT_TRUE(voxel) << voxel.error().text();
  const auto& part = std::get<kel_geometry::Voxet>(voxel->parts[0].kind);
  // The box holds only whole indices, so the quarter step that rounding removes from it has to be
  // made up for in the origin.
  EXPECT_EQ(part.bound, (kel_geometry::GridBound{{0, 0, 0}, {2, 2, 1}}));
  // The range from -0.25 to 0.75 has length 1, and 4 x 1 / (2 - 1) = 4.
  EXPECT_EQ(part.orientation.u_direction(), (kel_geometry::Vec3{4, 0, 0}));
  // Index 0 lies at 10 + (-0.25) x 4 = 9 along U. Leaving the origin at AXIS_O would shift the
  // whole grid by one unit.
  EXPECT_EQ(kel_geometry::grid_point_to_world(part.orientation, voxel->header.origin, {0, 0, 0}),
            (kel_geometry::Point{9, 20, 30}));
  EXPECT_EQ(std::get<kel_geometry::NumericColumn<float>>(part.header.properties[0].data).values,
            (std::vector<float>{1, 2, 3, 4}));

  // A 2-D grid whose w range is empty still has its one layer of heights.
  write("z.bin", be_floats({5, 6, 7, 8}));
  // AXIS_N has just two counts here and W runs from 0 to 0, so neither of them supplies a layer
  // count.
  const auto flat = import(
      "GOCAD GSurf 1\nHEADER {\nname:flat\n}\nORIGIN 0 0 0\nAXIS_U 1 0 0\nAXIS_V 0 1 0\n"
      "AXIS_W 0 0 1\nAXIS_MIN 0 0 0\nAXIS_MAX 1 1 0\nAXIS_N 2 2\n" +
      float_block(1, "Z", "z.bin") + "END\n");
  ASSERT_TRUE(flat) << flat.error().text();
  const auto& surface = std::get<kel_geometry::Voxet>(flat->parts[0].kind);
  // The end along w must be 1; an end of 0 would make the box empty and leave no nodes for the
  // four heights.
  EXPECT_EQ(surface.bound, (kel_geometry::GridBound{{0, 0, 0}, {2, 2, 1}}));
  EXPECT_EQ(surface.elevation->heights, (std::vector<double>{5, 6, 7, 8}));
}

TEST_F(GocadGridImport, GSurfHeightsFollowTheZAxisDirection) {
  // The text stops short of END so that each import below can add its own ZPOSITIVE line first.
  const std::string gsurf =
      "GOCAD GSurf 1\nHEADER {\nname:relief\n}\nORIGIN 0 0 10\nAXIS_U 1 0 0\nAXIS_V 0 1 0\n"
      "AXIS_W 0 0 1\nAXIS_MIN 0 0 0\nAXIS_MAX 1 1 1\nAXIS_N 2 2\n" +
      float_block(1, "Z", "z.bin") + float_block(2, "amp", "amp.bin");
  write("z.bin", be_floats({1.5, -9999, 3, 4}));
  write("amp.bin", be_floats({0.1F, 0.2F, 0.3F, 0.4F}));
  // With depths counted downwards both the origin's z and every height that is present change
  // sign: 10 becomes -10 and 1.5 becomes -1.5.
  const auto depth = import(gsurf + "ZPOSITIVE Depth\nEND\n");
  ASSERT_TRUE(depth) << depth.error().text();
  const auto& part = std::get<kel_geometry::Voxet>(depth->parts[0].kind);
  EXPECT_EQ(depth->header.origin.z, -10.0);
  ASSERT_EQ(part.header.properties.size(), 1u);  // the heights are no property
  EXPECT_EQ(part.header.properties[0].name, "amp");
  ASSERT_TRUE(part.elevation.has_value());
  // The second height is missing, so it is stored as 0 and not as a negated no-data value; only
  // the flag in missing tells it from a real height of 0.
  EXPECT_EQ(part.elevation->heights, (std::vector<double>{-1.5, 0, -3, -4}));
  EXPECT_EQ(part.elevation->missing, (std::vector<bool>{false, true, false, false}));

  // An explicit Elevation and no ZPOSITIVE entry at all must give the same result, with origin and
  // heights unchanged.
  for (const std::string zpositive : {"ZPOSITIVE Elevation\n", ""}) {
    const auto up = import(gsurf + zpositive + "END\n");
    ASSERT_TRUE(up) << up.error().text();
    EXPECT_EQ(up->header.origin.z, 10.0);
    EXPECT_EQ(std::get<kel_geometry::Voxet>(up->parts[0].kind).elevation->heights[0], 1.5);
  }
}

TEST_F(GocadGridImport, FloatNoDataValuesMatchAsTheFileStoresThem) {
  // -9999.99 is no float: the file holds the nearest one, which must still count as missing,
  // whatever type the property is declared as.
  write("d.bin", be_floats({1.5F, -9999.99F, 2.5F, -9999.99F, 3.5F, 4.5F}));
  write("z.bin", be_floats({1, -9999.99F, 3, 4}));
  const std::string text = voxet(float_block(1, "d", "d.bin") + "PROP_NO_DATA_VALUE 1 -9999.99\n");
  // With Float64 the stored float is widened, and a widened -9999.99F differs from the double
  // -9999.99. The no-data value must therefore go through float as well before the two are
  // compared.
  for (const auto type : {PropertyType::Float32, PropertyType::Float64}) {
    auto options = default_reader_options();
    options.declared_properties = {{"d", type}};
    const auto result = import(text, options);
    ASSERT_TRUE(result) << result.error().text();
    const auto& data =
        std::get<kel_geometry::Voxet>(result->parts[0].kind).header.properties[0].data;
    // The declared type decides which alternative of the variant holds the data, and std::get
    // throws if the column has the other one.
    const auto missing = type == PropertyType::Float32
                             ? std::get<kel_geometry::NumericColumn<float>>(data).missing
                             : std::get<kel_geometry::NumericColumn<double>>(data).missing;
    EXPECT_EQ(missing, (std::vector<bool>{false, true, false, true, false, false}));
  }
  // Heights are kept as doubles without any declaration, so they meet the same difference between
  // the float in the file and the number in the header.
  const auto heights = import(
      "GOCAD GSurf 1\nHEADER {\nname:g\n}\nORIGIN 0 0 0\nAXIS_U 1 0 0\nAXIS_V 0 1 0\n"
      "AXIS_W 0 0 1\nAXIS_MIN 0 0 0\nAXIS_MAX 1 1 1\nAXIS_N 2 2\n" +
      float_block(1, "Z", "z.bin") + "PROP_NO_DATA_VALUE 1 -9999.99\nEND\n");
  ASSERT_TRUE(heights) << heights.error().text();
  EXPECT_EQ(std::get<kel_geometry::Voxet>(heights->parts[0].kind).elevation->missing,
            (std::vector<bool>{false, true, false, false}));
}

TEST_F(GocadGridImport, RgbaValuesArriveAsTheirFourBytes) {
  // The explicit length is needed because the data contains zero bytes: a string built from the
  // literal alone would end after FF 80. Six nodes of four bytes make 24.
  write("c.bin", std::string("\xFF\x80\x00\xFF\x00\x00\x00\x00"
                             "\x01\x02\x03\x04\x10\x20\x30\x40"
                             "\x7F\x7F\x7F\x7F\xFF\xFF\xFF\xFF",
                             24));
  const auto result = import(
      voxet("PROPERTY 1 colour\nPROP_ESIZE 1 4\nPROP_ETYPE 1 IEEE\nPROP_STORAGE_TYPE 1 RGBA\n"
            "PROP_FORMAT 1 RAW\nPROP_FILE 1 c.bin\n"));
  ASSERT_TRUE(result) << result.error().text();
  const auto& column = std::get<kel_geometry::NumericColumn<std::int64_t>>(
      std::get<kel_geometry::Voxet>(result->parts[0].kind).header.properties[0].data);
  // The first byte in the file is the most significant, so FF 80 00 FF reads as 0xFF8000FF. The
  // result is unsigned within 64 bits: FF FF FF FF becomes 4294967295 and not -1.
  EXPECT_EQ(column.values, (std::vector<std::int64_t>{0xFF8000FF, 0, 0x01020304, 0x10203040,
                                                      0x7F7F7F7F, 0xFFFFFFFF}));
  // A colour of all zeros or all ones is an ordinary value; neither may be taken for a gap in the
  // data.
  EXPECT_EQ(column.missing, std::vector<bool>(6, false));
}

TEST_F(GocadGridImport, DeclaredRegionsNeedTheirFileAndElementSize) {
  write("flags.bin", "ABCDEF");
  write("d.bin", be_floats({1, 2, 3, 4, 5, 6}));
  const std::string block = float_block(1, "d", "d.bin");
  // Everything a region needs except FLAGS_FILE and FLAGS_ESIZE, which the checks below add
  // separately and then together. They follow the REGION line, so the result cannot depend on the
  // order of these entries.
  const std::string regions =
      "FLAGS_ARRAY_LENGTH 6\nFLAGS_BIT_LENGTH 8\nFLAGS_OFFSET 0\nREGION a 0\n";
  EXPECT_EQ(error_of(voxet(block + regions + "FLAGS_ESIZE 1\n")),
            "Regions are declared, but FLAGS_FILE is missing");
  EXPECT_EQ(error_of(voxet(block + regions + "FLAGS_FILE flags.bin\n")),
            "Regions are declared, but FLAGS_ESIZE is missing");
  EXPECT_EQ(error_of(voxet(block + regions + "FLAGS_FILE flags.bin\nFLAGS_ESIZE 1\n")), "no error");
}

TEST_F(GocadGridImport, PropertiesInAnAsciiDataFileAreRefusedByName) {
  // The file cube.dat is never written, so the refusal has to come from the header alone, and it
  // must name the property and the file.
  EXPECT_EQ(error_of(voxet("ASCII_DATA_FILE cube.dat\nPROPERTY 1 density\nPROP_ESIZE 1 4\n")),
            "Property density cannot be imported: its values are in the ASCII_DATA_FILE cube.dat, "
            "which is not supported");
}

TEST_F(GocadGridImport, AHeaderLongerThanOneWindowIsReadToItsEnd) {
  // The filler pushes the property block about 1.5 million bytes behind the axes. A reader that
  // stopped after its first window would know the axes but never reach the block.
  std::string filler;
  while (filler.size() < 1'500'000) filler += "GEOLOGICAL_FEATURE some_feature_name\n";
  write("d.bin", be_floats({1, 2, 3, 4, 5, 6}));
  const auto result = import(voxet(filler + float_block(1, "d", "d.bin")));
  ASSERT_TRUE(result) << result.error().text();
  const auto& part = std::get<kel_geometry::Voxet>(result->parts[0].kind);
  ASSERT_EQ(part.header.properties.size(), 1u);
  EXPECT_EQ(std::get<kel_geometry::NumericColumn<float>>(part.header.properties[0].data).values,
            (std::vector<float>{1, 2, 3, 4, 5, 6}));
}

TEST_F(GocadGridImport, BrokenGridsFailWithTheirMessage) {
  // Three values where a voxet needs six and the GSurf below needs four: the file ends on a whole
  // float but too early.
  write("short.bin", be_floats({1, 2, 3}));
  // Six bytes are one and a half floats, so this file ends in the middle of a value.
  write("odd.bin", "abcdef");
  struct Case {
    std::string text;
    std::string message;
  };
  // The order of checks matters in two of these. AXIS_N 1 1 5 leaves two flat axes and is refused
  // although no property is declared either. The GSurf without a Z block is refused for its
  // missing heights although its amp file is too short as well, so that check comes before the
  // values are read.
  const Case cases[] = {
      {voxet(""), "No Property-Headers found"},
      {"GOCAD Voxet 1\nHEADER {\nname:v\n}\nAXIS_O 0 0 0\nEND\n", "No valid AXIS_U entry found"},
      {"GOCAD Voxet 1\nHEADER {\nname:v\n}\nAXIS_O 0 0 0\nAXIS_U 1 0 0\nAXIS_V 0 1 0\n"
       "AXIS_W 0 0 1\nAXIS_MIN 0 0 0\nAXIS_MAX 1 1 1\nAXIS_N 1 1 5\nEND\n",
       "One dimensional grids are not yet supported."},
      {"GOCAD GSurf 1\nHEADER {\nname:g\n}\nORIGIN 0 0 0\nAXIS_U 1 0 0\nAXIS_V 0 1 0\n"
       "AXIS_W 0 0 1\nAXIS_MIN 0 0 0\nAXIS_MAX 1 1 1\nAXIS_N 2 2\n" +
           float_block(1, "amp", "short.bin") + "END\n",
       "GSurf is broken: GSurf is missing height property."},
      {voxet(float_block(1, "d", "absent.bin")), "Failed to open file: "},
      {voxet(float_block(1, "d", "short.bin")), "Failed to read property short.bin"},
      {voxet(float_block(1, "d", "odd.bin")), "Failed to read property odd.bin"},
      {voxet(float_block(1, "d", "../outside.bin")), "Failed to open file: "},
  };
  for (const Case& c : cases) {
    // Only the start is compared, because the message for a file that cannot be opened goes on
    // after the colon. The import is repeated for the output only when the check fails.
    EXPECT_TRUE(error_of(c.text).starts_with(c.message)) << error_of(c.text) << "\n" << c.text;
  }
}

TEST_F(GocadGridImport, DeclaredTypesWidenGridProperties) {
  write("d.bin", be_floats({1, 2, 3, 4, 5, 6}));
  auto options = default_reader_options();
  options.declared_properties = {{"d", PropertyType::Float64}};
  // The file still holds four-byte floats; the declaration changes the column they are stored in,
  // not the way the bytes are read.
  const auto result = import(voxet(float_block(1, "d", "d.bin")), options);
  ASSERT_TRUE(result) << result.error().text();
  const auto& part = std::get<kel_geometry::Voxet>(result->parts[0].kind);
  EXPECT_EQ(std::get<kel_geometry::NumericColumn<double>>(part.header.properties[0].data).values,
            (std::vector<double>{1, 2, 3, 4, 5, 6}));

  // The same file and header with a declaration that would lose information: widening is allowed,
  // turning floats into Bool is an error for the whole import.
  options.declared_properties = {{"d", PropertyType::Bool}};
  const auto refused = import(voxet(float_block(1, "d", "d.bin")), options);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(),
            "Incompatible properties: Trying to parse a native Float32 property as Bool. This is "
            "not permitted.");
}

// The property files of a voxet read straight into a part in memory: every value added there
// is one the upload would have sent.
class GocadGridPropertyFiles : public TempFolder {
 protected:
  // Fills a header by hand with the entries of a four-byte raw IEEE block, so these tests need no
  // GOCAD text.
  static GridPropertyHeader float_file(std::string name, std::string file) {
    GridPropertyHeader block;
    block.name = std::move(name);
    block.file = std::move(file);
    block.esize = 4;
    block.etype = "IEEE";
    block.format = "RAW";
    return block;
  }

  // Sets up a collection with one voxet part and reads all the files into it. The part must exist
  // before the read, because the values are added to it, and a failure in any of the steps is
  // returned at once.
  std::expected<void, kel_geometry::ErrorReport> read_files(std::vector<GridPropertyHeader> blocks,
                                                            std::uint64_t count) {
    auto properties = init_grid_properties(blocks, {}, std::nullopt, GocadFileType::Voxet);
    if (!properties) return std::unexpected(std::move(properties.error()));
    collection_.emplace(kel_geometry::GeometryDescription{}, *properties);
    const auto axes = kel_geometry::new_grid_orientation({1, 0, 0}, {0, 1, 0}, {0, 0, 1});
    // A single row of nodes, so the grid has exactly count values per property and a test can
    // choose any size.
    const kel_geometry::GridBound bound{{0, 0, 0}, {static_cast<std::int64_t>(count), 1, 1}};
    if (auto made = collection_->create_voxet(bound, *axes, std::nullopt, std::nullopt, {});
        !made) {
      return made;
    }
    return read_grid_property_files(*collection_, *properties, blocks, folder_,
                                    GocadFileType::Voxet, count);
  }

  // Needs a read_files call that got as far as creating the part. The index follows the order of
  // the blocks passed there, and at() throws if the part or property does not exist.
  std::vector<float> values_of(std::size_t property) const {
    const auto& voxet = std::get<kel_geometry::Voxet>(collection_->parts.at(0).kind);
    return std::get<kel_geometry::NumericColumn<float>>(voxet.header.properties.at(property).data)
        .values;
  }

  // Kept in the fixture and not inside read_files, so that a test can still see which values were
  // added after a read has failed.
  std::optional<kel_geometry::SubdividedGeometry> collection_;
};

TEST_F(GocadGridPropertyFiles, AMissingFileFailsBeforeAnyValueIsAdded) {
  write("a.bin", be_floats({1, 2, 3}));
  // The first file is complete and the second absent. Reading them one after the other would add
  // the values of a before noticing, so every file must be opened before the first value is added.
  const auto read = read_files({float_file("a", "a.bin"), float_file("b", "b.bin")}, 3);
  ASSERT_FALSE(read.has_value());
  EXPECT_TRUE(read.error().text().starts_with("Failed to open file: ")) << read.error().text();
  EXPECT_TRUE(values_of(0).empty());
}

TEST_F(GocadGridPropertyFiles, FilesTakeTurnsOnePieceOfEachPerPass) {
  // One and a half pieces of values; the first file falls short in its second piece, by when
  // the second file has been read whole.
  const std::size_t count = property_piece_size / 4 * 3 / 2;
  std::vector<float> whole(count);
  // Rising values make a lost, repeated or swapped piece show up in the comparison at the end.
  for (std::size_t i = 0; i < count; ++i) whole[i] = static_cast<float>(i);
  write("b.bin", be_floats(whole));
  // One full piece and a single value more, where half a piece more is needed.
  write("a.bin", be_floats(std::vector<float>(property_piece_size / 4 + 1, 7.0F)));
  const auto read = read_files({float_file("a", "a.bin"), float_file("b", "b.bin")}, count);
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().text(), "Failed to read property a.bin");
  // Values read before the shortfall stay in the part, including the lone one from the second
  // piece.
  EXPECT_EQ(values_of(0).size(), property_piece_size / 4 + 1);
  // The shortfall in a.bin must not cut b.bin off: its second piece is there too, although a.bin
  // is listed first.
  EXPECT_EQ(values_of(1), whole);
}

}  // namespace
}  // namespace kel_parsers::gocad
