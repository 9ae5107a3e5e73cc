// Field values of features written through OGR, and their conversion into attributes.
#include "kel_parsers/gdal_based/field_values.hpp"

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "kel_parsers/gdal_based/handles.hpp"

namespace kel_parsers::gdal_based {
namespace {

using kel_geometry::AttributeKey;
using kel_geometry::AttributeNotSet;
using kel_geometry::AttributeValue;
using kel_geometry::Color;
using testing::Date;
using testing::Null;
using testing::Value;

// Writes one feature with one field into a GeoPackage (it keeps every type and time zones) and
// reads the field back.
class OneField {
 public:
  OneField(OGRFieldType type, Value value, std::string name = "f") {
    testing::write_vector_file(
        folder_ / "one.gpkg", "GPKG",
        {{"one", wkbPoint, std::nullopt, {{name, type}}, {{"POINT (1 2)", {std::move(value)}}}}});
    dataset_ = *open_vector_dataset(folder_ / "one.gpkg");
    feature_ = next_feature(GDALDatasetGetLayer(dataset_.get(), 0));
  }
  std::optional<FieldRead> read() const { return read_field(feature_.get(), 0); }

 private:
  testing::TempFolder folder_;
  Dataset dataset_;
  Feature feature_;
};

AttributeValue converted(OGRFieldType type, Value value, std::string name = "f") {
  OneField field(type, std::move(value), name);
  std::optional<FieldRead> read = field.read();
  EXPECT_TRUE(read.has_value());
  auto attribute = convert_gdal_field_value(read->name, read->value);
  EXPECT_TRUE(attribute.has_value());
  return attribute->second;
}

TEST(GdalFieldValues, ConvertByOgrType) {
  struct Case {
    OGRFieldType type;
    Value value;
    AttributeValue expected;
  };
  const std::vector<Case> cases = {
      {OFTInteger, -5, std::int64_t{-5}},
      {OFTInteger64, std::int64_t{1} << 40, std::int64_t{1} << 40},
      {OFTReal, 2.5, 2.5},
      {OFTString, std::string("Grünstein"), std::string("Grünstein")},
      {OFTString, Null{}, AttributeNotSet{}},
      {OFTDate, Date{2023, 3, 28}, std::string("2023-03-28+00:00")},
      {OFTDateTime, Date{2023, 3, 28, 14, 5, 9, 104}, std::string("2023-03-28 14:05:09 +01:00")},
      {OFTDateTime, Date{2023, 3, 28, 14, 5, 9, 100}, std::string("2023-03-28 14:05:09 +00:00")},
      {OFTDateTime, Date{2023, 3, 28, 14, 5, 9, 90}, std::string("2023-03-28 14:05:09 -02:30")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(converted(c.type, c.value), c.expected) << kel_geometry::debug_text(c.expected);
  }
}

TEST(GdalFieldValues, ListFieldsAreReadAndUnreadableFieldsSkipped) {
  Dataset dataset = testing::memory_dataset(
      {{"lists",
        wkbPoint,
        std::nullopt,
        {{"A", OFTInteger},
         {"B", OFTBinary},
         {"ints", OFTIntegerList},
         {"reals", OFTRealList},
         {"texts", OFTStringList},
         {"C", OFTReal}},
        {{"POINT (0 0)",
          {7, std::vector<std::byte>{std::byte{1}}, std::vector<int>{1, -2, 3},
           std::vector<double>{1.0, 0.5}, std::vector<std::string>{"a", "b"}, 0.25}}}}});
  Feature feature = next_feature(GDALDatasetGetLayer(dataset.get(), 0));
  const std::vector<FieldRead> fields = readable_fields(feature.get());
  const std::vector<FieldRead> expected = {
      {"A", FieldValue(std::int32_t{7})},
      {"ints", FieldValue(std::vector<std::int32_t>{1, -2, 3})},
      {"reals", FieldValue(std::vector<double>{1.0, 0.5})},
      {"texts", FieldValue(std::vector<std::string>{"a", "b"})},
      {"C", FieldValue(0.25)},
  };
  EXPECT_EQ(fields, expected);
}

TEST(GdalFieldValues, ColorvalIsParsedAsColour) {
  EXPECT_EQ(converted(OFTString, std::string("#FF0000"), "colorval"),
            AttributeValue(Color{1.0f, 1.0f, 0.0f, 0.0f}));
  EXPECT_EQ(converted(OFTString, Null{}, "colorval"), AttributeValue(kel_geometry::color_white()));
  // Only the field named exactly colorval is a colour; Color keeps its text.
  EXPECT_EQ(converted(OFTString, std::string("#FF0000"), "Color"),
            AttributeValue(std::string("#FF0000")));
  auto key = convert_gdal_field_value("Color", std::string("#FF0000"));
  EXPECT_EQ(key->first, AttributeKey::color());
  EXPECT_EQ(convert_gdal_field_value("height", std::nullopt)->first,
            AttributeKey::custom("height"));
}

TEST(GdalFieldValues, InvalidColorvalFailsTheConversion) {
  auto attribute = convert_gdal_field_value("colorval", FieldValue(std::string("red")));
  ASSERT_FALSE(attribute.has_value());
  EXPECT_EQ(attribute.error().text(), "Invalid hex code: red");
}

TEST(GdalFieldValues, ListTexts) {
  EXPECT_EQ(convert_gdal_field_value("l", FieldValue(std::vector<std::int32_t>{1, -2, 3}))->second,
            AttributeValue(std::string("1,-2,3")));
  EXPECT_EQ(convert_gdal_field_value("l", FieldValue(std::vector<double>{1.0, 0.5}))->second,
            AttributeValue(std::string("1,0.5")));
  EXPECT_EQ(convert_gdal_field_value("l", FieldValue(std::vector<double>{1e21}))->second,
            AttributeValue(std::string("1000000000000000000000")));
  EXPECT_EQ(convert_gdal_field_value("l", FieldValue(std::vector<std::int64_t>{}))->second,
            AttributeValue(std::string()));
  EXPECT_EQ(convert_gdal_field_value("l", FieldValue(std::vector<std::string>{"a", "b c"}))->second,
            AttributeValue(std::string("a,b c")));
}

TEST(GdalFieldValues, DateTexts) {
  EXPECT_EQ(date_text(FieldDate{-44, 3, 15, {}}), "-0044-03-15+00:00");
  EXPECT_EQ(date_text(FieldDate{12345, 1, 2, {}}), "+12345-01-02+00:00");
  EXPECT_EQ(utc_offset_of_flag(1).minutes, 0);  // local time has no fixed offset
  EXPECT_EQ(utc_offset_of_flag(196).minutes, 0);
  EXPECT_EQ(utc_offset_of_flag(195).minutes, 95 * 15);
}

}  // namespace
}  // namespace kel_parsers::gdal_based
