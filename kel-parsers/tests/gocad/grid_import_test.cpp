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
#include "test_support.hpp"

namespace kel_parsers::gocad {
namespace {

using testing::TempFolder;

std::string be_floats(const std::vector<float>& values) {
  std::string bytes;
  for (const float value : values) {
    const auto bits = std::bit_cast<std::uint32_t>(value);
    for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>((bits >> shift) & 0xFF);
  }
  return bytes;
}

std::string be_shorts(const std::vector<std::int16_t>& values) {
  std::string bytes;
  for (const std::int16_t value : values) {
    const auto bits = static_cast<std::uint16_t>(value);
    bytes += static_cast<char>(bits >> 8);
    bytes += static_cast<char>(bits & 0xFF);
  }
  return bytes;
}

std::string float_block(int number, std::string_view name, std::string_view file) {
  const std::string n = std::to_string(number);
  return "PROPERTY " + n + " " + std::string(name) + "\nPROP_ESIZE " + n + " 4\nPROP_ETYPE " + n +
         " IEEE\nPROP_FORMAT " + n + " RAW\nPROP_FILE " + n + " " + std::string(file) + "\n";
}

std::string short_block(int number, std::string_view name, std::string_view file) {
  const std::string n = std::to_string(number);
  return "PROPERTY " + n + " " + std::string(name) + "\nPROP_ESIZE " + n + " 2\nPROP_SIGNED " + n +
         " 1\nPROP_STORAGE_TYPE " + n + " Short\nINTERPOLATION_METHOD Block\nPROP_FILE " + n + " " +
         std::string(file) + "\n";
}

// A 2 x 3 x 1 voxet (one flat axis) over [0, 1] x [0, 3] x [0, 1].
std::string voxet(std::string_view extra) {
  return "GOCAD Voxet 1\nHEADER {\nname:cube\n}\nAXIS_O 100 200 -50\nAXIS_U 1 0 0\n"
         "AXIS_V 0 1 0\nAXIS_W 0 0 1\n# range and nodes\nAXIS_MIN 0 0 0\nAXIS_MAX 1 3 1\nAXIS_N 2 "
         "3 1\n" +
         std::string(extra) + "END\n";
}

class GocadGridImport : public TempFolder {
 protected:
  std::expected<kel_geometry::SubdividedGeometry, kel_geometry::ErrorReport> import(
      std::string_view text, std::optional<ReaderImportOptions> options = std::nullopt) {
    write("grid.vo", text);
    return parse_file(folder_, "grid.vo", std::move(options), InMemoryTarget{}).get();
  }
  std::string error_of(std::string_view text) {
    auto result = import(text);
    return result ? "no error" : result.error().text();
  }
};

TEST(GocadAxisEntry, TakesTheFirstEntryWithTheWantedNumberOfNumericValues) {
  const std::string text =
      "AXIS_U 1 0\nAXIS_U a 0 0\nAXIS_U 2 0 0\nAXIS_N 10 20 1\nAXIS_N 10 20\nEND\n";
  const auto batch = read_record_batch(text, true);
  ASSERT_TRUE(batch);
  const auto& records = batch->records;
  EXPECT_EQ(find_axis_entry("AXIS_U", records, 3), (std::array<double, 3>{2, 0, 0}));
  EXPECT_EQ(find_axis_entry("AXIS_N", records, 2), (std::array<double, 3>{10, 20, 1}));
  EXPECT_EQ(find_axis_entry("AXIS_MAX", records, 3).error().text(),
            "No valid AXIS_MAX entry found");
}

TEST(GocadAxisEntry, IndicesRoundHalvesAwayFromZero) {
  EXPECT_EQ(round_to_index(1.5), 2);
  EXPECT_EQ(round_to_index(-1.5), -2);
  EXPECT_EQ(round_to_index(1e300), INT64_MAX);
  EXPECT_EQ(round_to_index(std::nan("")), 0);
}

TEST_F(GocadGridImport, VoxetGetsItsGridPropertiesAndRegionFlags) {
  write("density.bin", be_floats({1, 2, -9999, 4, 5, 6}));
  write("facies.bin", be_shorts({7, -99, 9, 10, 11, 12}));
  write("flags.bin", std::string(4, '\x55') + "ABCDEF");
  const auto result =
      import(voxet(float_block(1, "density", "density.bin") +
                   short_block(2, "facies", "facies.bin") + "PROP_NO_DATA_VALUE 2 -99.7\n" +
                   "PROPERTY 3 skipped\nPROP_ESIZE 3 4\nPROP_ETYPE 3 INTEGER\n"
                   "PROP_FILE 3 missing.bin\n" +
                   "FLAGS_FILE flags.bin\nFLAGS_ARRAY_LENGTH 6\nFLAGS_BIT_LENGTH 8\nFLAGS_ESIZE 1\n"
                   "FLAGS_OFFSET 4\nREGION b 5\nREGION a 0\n"));
  ASSERT_TRUE(result) << result.error().text();
  EXPECT_EQ(result->header.origin, (kel_geometry::Point{100, 200, 50}));
  ASSERT_EQ(result->parts.size(), 1u);
  const auto& part = std::get<kel_geometry::Voxet>(result->parts[0].kind);
  EXPECT_EQ(part.bound, (kel_geometry::GridBound{{0, 0, 0}, {2, 3, 1}}));
  EXPECT_EQ(part.orientation.u_direction(), (kel_geometry::Vec3{0.5, 0, -0.0}));
  // The flat axis is rebuilt as the unit normal of the others, scaled by their smaller step.
  EXPECT_EQ(part.orientation.w_direction(), (kel_geometry::Vec3{0, 0, -0.5}));
  ASSERT_EQ(part.header.properties.size(), 2u);
  const auto& density =
      std::get<kel_geometry::NumericColumn<float>>(part.header.properties[0].data);
  EXPECT_EQ(density.values, (std::vector<float>{1, 2, 0, 4, 5, 6}));
  EXPECT_EQ(density.missing, (std::vector<bool>{false, false, true, false, false, false}));
  const auto& facies =
      std::get<kel_geometry::NumericColumn<std::int64_t>>(part.header.properties[1].data);
  EXPECT_EQ(facies.values, (std::vector<std::int64_t>{7, 0, 9, 10, 11, 12}));
  EXPECT_EQ(facies.missing[1], true);
  ASSERT_TRUE(part.region_flags.has_value());
  EXPECT_EQ(part.region_flags->flag_names(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(part.region_flags->flag_data(),
            (std::vector<std::uint8_t>{'A', 'B', 'C', 'D', 'E', 'F'}));
  EXPECT_FALSE(part.elevation.has_value());
}

TEST_F(GocadGridImport, GSurfHeightsFollowTheZAxisDirection) {
  const std::string gsurf =
      "GOCAD GSurf 1\nHEADER {\nname:relief\n}\nORIGIN 0 0 10\nAXIS_U 1 0 0\nAXIS_V 0 1 0\n"
      "AXIS_W 0 0 1\nAXIS_MIN 0 0 0\nAXIS_MAX 1 1 1\nAXIS_N 2 2\n" +
      float_block(1, "Z", "z.bin") + float_block(2, "amp", "amp.bin");
  write("z.bin", be_floats({1.5, -9999, 3, 4}));
  write("amp.bin", be_floats({0.1F, 0.2F, 0.3F, 0.4F}));
  const auto depth = import(gsurf + "END\n");
  ASSERT_TRUE(depth) << depth.error().text();
  const auto& part = std::get<kel_geometry::Voxet>(depth->parts[0].kind);
  EXPECT_EQ(depth->header.origin.z, -10.0);
  ASSERT_EQ(part.header.properties.size(), 1u);  // the heights are no property
  EXPECT_EQ(part.header.properties[0].name, "amp");
  ASSERT_TRUE(part.elevation.has_value());
  EXPECT_EQ(part.elevation->heights, (std::vector<double>{-1.5, 0, -3, -4}));
  EXPECT_EQ(part.elevation->missing, (std::vector<bool>{false, true, false, false}));

  const auto up = import(gsurf + "ZPOSITIVE Elevation\nEND\n");
  ASSERT_TRUE(up) << up.error().text();
  EXPECT_EQ(std::get<kel_geometry::Voxet>(up->parts[0].kind).elevation->heights[0], 1.5);
}

TEST_F(GocadGridImport, BrokenGridsFailWithTheirMessage) {
  write("short.bin", be_floats({1, 2, 3}));
  write("odd.bin", "abcdef");
  struct Case {
    std::string text;
    std::string message;
  };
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
    EXPECT_TRUE(error_of(c.text).starts_with(c.message)) << error_of(c.text) << "\n" << c.text;
  }
}

TEST_F(GocadGridImport, DeclaredTypesWidenGridProperties) {
  write("d.bin", be_floats({1, 2, 3, 4, 5, 6}));
  auto options = default_reader_options();
  options.declared_properties = {{"d", PropertyType::Float64}};
  const auto result = import(voxet(float_block(1, "d", "d.bin")), options);
  ASSERT_TRUE(result) << result.error().text();
  const auto& part = std::get<kel_geometry::Voxet>(result->parts[0].kind);
  EXPECT_EQ(std::get<kel_geometry::NumericColumn<double>>(part.header.properties[0].data).values,
            (std::vector<double>{1, 2, 3, 4, 5, 6}));

  options.declared_properties = {{"d", PropertyType::Bool}};
  const auto refused = import(voxet(float_block(1, "d", "d.bin")), options);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(),
            "Incompatible properties: Trying to parse a native Float32 property as Bool. This is "
            "not permitted.");
}

}  // namespace
}  // namespace kel_parsers::gocad
