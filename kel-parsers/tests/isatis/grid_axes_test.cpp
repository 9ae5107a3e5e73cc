// Axis vectors from steps and angles, and property types from field types and formats.
#include "kel_parsers/isatis/grid_axes.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "kel_parsers/isatis/inspection.hpp"

namespace kel_parsers::isatis {
namespace {

using kel_geometry::Vec3;

// One set of angles in degrees with the three axis vectors it should give for the steps 2, 3 and
// 4. An angle without a value turns nothing.
struct AxesCase {
  const char* name;
  std::optional<double> theta, phi, psi;
  std::array<Vec3, 3> expected;
};

TEST(IsatisGridAxes, RotateTheStepsWithExactZerosAtRightAngles) {
  // Theta turns the first two axes and leaves the third, phi leaves the second and psi leaves the
  // first. With theta 90 the step (2, 0, 0) becomes (0, 2, 0) and (0, 3, 0) becomes (-3, 0, 0).
  const std::vector<AxesCase> cases = {
      {"none", std::nullopt, std::nullopt, std::nullopt, {{{2, 0, 0}, {0, 3, 0}, {0, 0, 4}}}},
      {"theta 90", 90.0, std::nullopt, std::nullopt, {{{0, 2, 0}, {-3, 0, 0}, {0, 0, 4}}}},
      {"phi 90", std::nullopt, 90.0, std::nullopt, {{{0, 0, -2}, {0, 3, 0}, {4, 0, 0}}}},
      {"psi 90", std::nullopt, std::nullopt, 90.0, {{{2, 0, 0}, {0, 0, 3}, {0, -4, 0}}}},
      {"theta 180", 180.0, 0.0, 0.0, {{{-2, 0, 0}, {0, -3, 0}, {0, 0, 4}}}},
  };
  for (const AxesCase& c : cases) {
    GridDefinition grid;
    // Three different lengths make a swapped axis visible in the result.
    grid.dx = 2, grid.dy = 3, grid.dz = 4;
    grid.theta = c.theta, grid.phi = c.phi, grid.psi = c.psi;
    // An exact comparison, which plain trigonometry would not pass: the cosine of a right angle
    // comes out near 6e-17 in double precision, not as 0.
    EXPECT_EQ(grid_axes(grid), c.expected) << c.name;
  }
}

TEST(IsatisGridAxes, KeepOtherAnglesAndMissingStepsAsGiven) {
  GridDefinition grid;
  grid.dy = 1, grid.dz = 1, grid.theta = 30;
  const auto [u, v, w] = grid_axes(grid);
  // dx was never set and counts as 0, which leaves a zero vector at any angle.
  EXPECT_EQ(u, (Vec3{0, 0, 0}));
  EXPECT_DOUBLE_EQ(v.u, -0.5);
  // std::cos takes radians, hence the factor on the 30 degrees. Angles like this one are subject
  // to rounding, so these two checks allow the few units in the last place that EXPECT_DOUBLE_EQ
  // tolerates.
  EXPECT_DOUBLE_EQ(v.v, std::cos(30 * 0.017453292519943295));
  EXPECT_EQ(w, (Vec3{0, 0, 1}));
}

FieldDefinition field(std::int64_t id, std::optional<std::string> name,
                      std::optional<FieldType> type, std::optional<FieldFormat> format) {
  FieldDefinition f;
  f.id = id, f.name = std::move(name), f.type = type, f.f_type = format;
  return f;
}

TEST(IsatisFieldTypes, HeaderListsValidFieldsInTheGivenOrder) {
  // Field 2 has no name and is left out. Int64 needs both the numeric type and the Integer format:
  // "text" has the format but is alpha, "untyped" has the format but no type, and neither becomes
  // an integer.
  const std::vector<FieldDefinition> fields = {
      field(1, "text", FieldType::Alpha, FieldFormat::Integer),
      field(2, std::nullopt, FieldType::Numeric, FieldFormat::Integer),
      field(3, "count", FieldType::Numeric, FieldFormat::Integer),
      field(4, "free", FieldType::Numeric, FieldFormat::Free),
      field(5, "plain", FieldType::Numeric, std::nullopt),
      field(6, "untyped", std::nullopt, FieldFormat::Integer),
  };
  const std::vector<HeaderProperty> expected = {{"text", PropertyType::String, false},
                                                {"count", PropertyType::Int64, false},
                                                {"free", PropertyType::Float64, false},
                                                {"plain", PropertyType::Float64, false},
                                                {"untyped", PropertyType::Float64, false}};
  EXPECT_EQ(header_field_properties(fields), expected);
}

// A true first argument gives String with either format tried here. Decimal is Float32 in this
// mapping, although the header inspection lists a numeric Decimal field as Float64, so the two
// mappings must not be merged.
TEST(IsatisFieldTypes, ImportValueKinds) {
  EXPECT_EQ(import_value_kind(true, FieldFormat::Integer), PropertyType::String);
  EXPECT_EQ(import_value_kind(true, FieldFormat::Decimal), PropertyType::String);
  EXPECT_EQ(import_value_kind(false, FieldFormat::Integer), PropertyType::Int64);
  EXPECT_EQ(import_value_kind(false, FieldFormat::Decimal), PropertyType::Float32);
  EXPECT_EQ(import_value_kind(false, FieldFormat::Exponent), PropertyType::Float32);
}

TEST(IsatisFields, OrderByIdKeepsEqualIdsInHeaderOrder) {
  // "c" and "d" share the id 3 and must keep their order, which an unstable sort would not
  // promise. Sorted by id, the names spell abcd.
  std::vector<FieldDefinition> fields = {field(3, "c", {}, {}), field(1, "a", {}, {}),
                                         field(3, "d", {}, {}), field(2, "b", {}, {})};
  ASSERT_TRUE(order_fields_by_id(fields).has_value());
  std::string names;
  for (const auto& f : fields) names += *f.name;
  EXPECT_EQ(names, "abcd");

  // A default field has no id. One such field makes the ordering refuse the whole list.
  fields.push_back(FieldDefinition{});
  const auto before = fields;
  auto refused = order_fields_by_id(fields);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text(), "can not parse this field when no id is given");
  EXPECT_EQ(fields, before);
}

TEST(IsatisFeatureName, IsTheFileNameUpToItsLastDot) {
  // Only the last dot counts, so survey.grid.csv keeps its first one. A name without a dot stays
  // whole, and one that starts with its only dot becomes empty.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"grid.csv", "grid"}, {"survey.grid.csv", "survey.grid"}, {"grid", "grid"}, {".csv", ""}};
  for (const auto& [file, name] : cases) EXPECT_EQ(feature_name_of(file), name) << file;
}

}  // namespace
}  // namespace kel_parsers::isatis
