// The grid import into the in-memory collection, and the header inspection, on exports written
// by the tests.
#include "kel_parsers/isatis/import.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kel_geometry/subdivided_geometry.hpp"
#include "kel_helper/tracing.hpp"
#include "kel_parsers/isatis/inspection.hpp"
#include "test_files.hpp"

namespace kel_parsers::isatis {
namespace {

using kel_geometry::NumericColumn;
using kel_geometry::OptionalColumn;
using testing::grid_block;

// Gives every test its own folder. The file name is always grid.csv, so a second import in one
// test replaces the file of the first, and the imported collection is named "grid".
class IsatisImport : public ::testing::Test {
 protected:
  // Writes `bytes` as grid.csv and imports it in memory.
  std::expected<kel_geometry::SubdividedGeometry, kel_geometry::ErrorReport> import(
      std::string_view bytes, std::optional<ReaderImportOptions> options = std::nullopt) {
    folder_.write("grid.csv", bytes);
    return parse_file(folder_.path(), "grid.csv", std::move(options), InMemoryTarget{}).get();
  }

  // A success becomes the text "no error", so a case that should have failed shows up as a plain
  // mismatch and error() is not called on a value.
  std::string error_of(std::string_view bytes,
                       std::optional<ReaderImportOptions> options = std::nullopt) {
    auto result = import(bytes, std::move(options));
    return result ? "no error" : result.error().text();
  }

  testing::TempFolder folder_;
};

// Options with nothing but declared properties. A declaration is matched to a field by name and
// asks for the type its values should arrive in.
ReaderImportOptions declaring(std::vector<DeclaredProperty> declared) {
  ReaderImportOptions options;
  options.declared_properties = std::move(declared);
  return options;
}

// Returns a reference into the collection, which has to outlive it. Without a part, or with a part
// of another kind, the access throws and the test fails.
const kel_geometry::Voxet& voxet_of(const kel_geometry::SubdividedGeometry& collection) {
  return std::get<kel_geometry::Voxet>(collection.parts.at(0).kind);
}

TEST_F(IsatisImport, StreamsOneVoxetWithOnePropertyPerFieldInIdOrder) {
  // nskip=1 drops the line of column titles, and the hash line between the values is no record, so
  // four records remain for the 2 x 1 x 2 cells. Fields are written out of order to show the
  // sorting by id, and the quoted cell holds a separator that must not split it.
  const std::string bytes =
      "# structure=grid, x_unit=m, y_unit=m, z_unit=m;\n"
      "# sorting=+X +Y +Z ;\n"
      "# x0=10, y0=20, dx=2, dy=4, dz=1;\n"
      "# nx=2, ny=1, nz=2;\n"
      "# theta=90\n"
      "# csv_file=Y, csv_separator=\";\", nskip=1\n"
      "# field=3, type=alpha, f_type=Integer, name=\"facies\", ffff=\"?\"\n"
      "# field=1, type=numeric, f_type=Integer, name=\"code\"\n"
      "# field=2, type=numeric, f_type=Decimal, name=\"poro\", ffff=\"-999\"\n"
      "# field=4, type=numeric, f_type=Decimal\n"
      "code;poro;facies;ignored\n"
      "1;0.25;sand;x\n"
      "#between\n"
      "2.9;-999;?;x\n"
      "-3;1,5;\"clay; wet\";x\n"
      "4;-999.0;;x\n";
  kel_helper::tracing::ScopedCapture capture;
  auto collection = import(bytes);
  ASSERT_TRUE(collection.has_value()) << collection.error().text();
  EXPECT_EQ(collection->header.name, "grid");
  // Each start value is moved back by half its step, using dx, dy and dz as given and not the
  // turned axes: 10 - 2/2 = 9 and 20 - 4/2 = 18. z0 is absent and counts as 0, which gives -0.5.
  EXPECT_EQ(collection->header.origin, (kel_geometry::Point{9, 18, -0.5}));
  ASSERT_EQ(collection->parts.size(), 1u);
  const kel_geometry::Voxet& voxet = voxet_of(*collection);
  EXPECT_EQ(voxet.bound, (kel_geometry::GridBound{{0, 0, 0}, {2, 1, 2}}));
  // theta=90 turns the step (2, 0, 0) into (0, 2, 0), and (0, 4, 0) into (-4, 0, 0).
  EXPECT_EQ(voxet.orientation.u_direction(), (kel_geometry::Vec3{0, 2, 0}));
  EXPECT_EQ(voxet.orientation.v_direction(), (kel_geometry::Vec3{-4, 0, 0}));
  const auto& properties = voxet.header.properties;
  // Field 4 has no name and gives no property, though its column is present in every record.
  ASSERT_EQ(properties.size(), 3u);
  EXPECT_EQ(properties[0].name, "code");
  // The second list flags the nulls. The cell 2.9 is cut to 2 because the field has the Integer
  // format, and it is not treated as missing.
  EXPECT_EQ(properties[0].data,
            kel_geometry::PropertyData(NumericColumn<std::int64_t>{{1, 2, -3, 4}, {0, 0, 0, 0}}));
  EXPECT_EQ(properties[1].name, "poro");
  // A null cell holds 0 next to its flag. The second cell equals the ffff text and the third, 1,5,
  // is no number, so both are null; -999.0 is spelled differently from the mark and stays a value.
  EXPECT_EQ(properties[1].data, kel_geometry::PropertyData(NumericColumn<double>{
                                    {0.25, 0, 0, -999.0}, {false, true, true, false}}));
  EXPECT_EQ(properties[2].name, "facies");
  // Only "?" stands for missing here, so the empty last cell is an empty string and not null.
  EXPECT_EQ(properties[2].data, kel_geometry::PropertyData(OptionalColumn<std::string>{
                                    "sand", std::nullopt, "clay; wet", ""}));

  bool traced = false;
  for (const auto& event : capture.events()) {
    if (event.target == "kel_parsers::isatis" && event.message == "filename=grid.csv") {
      traced = !event.spans.empty() && event.spans.back() == "parse_file";
    }
  }
  EXPECT_TRUE(traced);
}

TEST_F(IsatisImport, DeclaredPropertiesGiveTheirTypeWhenTheyAcceptTheValues) {
  // The declarations below come in another order than the fields, so a match by position would
  // give wrong types. Field "u" has neither type nor format and still accepts Int64.
  const std::string bytes = grid_block(1, 1, 2) +
                            "# field=1, type=numeric, f_type=Integer, name=\"n\"\n"
                            "# field=2, type=numeric, f_type=Decimal, name=\"d\"\n"
                            "# field=3, type=alpha, f_type=Decimal, name=\"t\"\n"
                            "# field=4, name=\"u\"\n"
                            "3.5,0.5,a,7\n1,2,b,8\n";
  auto collection = import(bytes, declaring({{"d", PropertyType::Float32},
                                             {"n", PropertyType::Float64},
                                             {"t", PropertyType::String},
                                             {"u", PropertyType::Int64}}));
  ASSERT_TRUE(collection.has_value()) << collection.error().text();
  const auto& properties = voxet_of(*collection).header.properties;
  ASSERT_EQ(properties.size(), 4u);
  // 3.5 keeps its fraction although the field has the Integer format: the cells are read straight
  // into the declared type, not as integers first.
  EXPECT_EQ(properties[0].data,
            kel_geometry::PropertyData(NumericColumn<double>{{3.5, 1}, {false, false}}));
  EXPECT_EQ(properties[1].data,
            kel_geometry::PropertyData(NumericColumn<float>{{0.5f, 2.0f}, {false, false}}));
  EXPECT_EQ(properties[2].data, kel_geometry::PropertyData(OptionalColumn<std::string>{"a", "b"}));
  EXPECT_EQ(properties[3].data,
            kel_geometry::PropertyData(NumericColumn<std::int64_t>{{7, 8}, {false, false}}));
}

TEST_F(IsatisImport, AnAlphaFieldWithoutAFormatArrivesAsFloat32) {
  const std::string bytes = grid_block(1, 1, 2) + "# field=1, type=alpha, name=\"t\"\n1.5\nx\n";
  auto collection = import(bytes, declaring({{"t", PropertyType::Float64}}));
  ASSERT_TRUE(collection.has_value()) << collection.error().text();
  // The text x is no number and becomes a null, stored as 0 with its flag set.
  EXPECT_EQ(voxet_of(*collection).header.properties.at(0).data,
            kel_geometry::PropertyData(NumericColumn<double>{{1.5, 0}, {false, true}}));
  // The same bytes are refused as String, because the declared type is checked against Float32 and
  // not against the String that the undeclared import below produces.
  EXPECT_EQ(error_of(bytes, declaring({{"t", PropertyType::String}})),
            "Incompatible properties: Trying to parse a native Float32 property as String. This "
            "is not permitted.");
  // Undeclared, it is text as the header inspection lists it.
  auto undeclared = import(bytes);
  ASSERT_TRUE(undeclared.has_value()) << undeclared.error().text();
  EXPECT_EQ(voxet_of(*undeclared).header.properties.at(0).data,
            kel_geometry::PropertyData(OptionalColumn<std::string>{"1.5", "x"}));
}

TEST_F(IsatisImport, FailsWithTheMessageOfWhatIsWrong) {
  // Ends before the fields so that a case can put further header lines in between. The grid has
  // two cells, which is where the expected 2 in the messages comes from.
  const std::string header = grid_block(2, 1, 1) + "# csv_file=Y\n";
  const std::string fields =
      "# field=1, type=numeric, f_type=Decimal, name=\"a\"\n"
      "# field=2, type=numeric, f_type=Integer, name=\"b\"\n";
  struct Case {
    std::string bytes;
    std::string message;
    // Empty by default, so only the cases about type conflicts have to fill it.
    std::vector<DeclaredProperty> declared = {};
  };
  // nskip=5 swallows both records and leaves 0 elements. Fields without names leave nothing to
  // fill, which also counts as 0. The counts -2, -1 and 1 multiply to 2, just the number of
  // records, so a look at the product alone would miss the negative values. Three times 2000000000
  // gives 8e27, beyond a 64-bit integer, and is refused although no record follows.
  const std::vector<Case> cases = {
      {header + fields + "1,2\n",
       "Found incorrect amount of data. 1 elements found but 2 elements expected."},
      {header + fields + "1,2\n3,4\n5,6\n",
       "Found incorrect amount of data. 3 elements found but 2 elements expected."},
      {header + "# nskip=5\n" + fields + "1,2\n3,4\n",
       "Found incorrect amount of data. 0 elements found but 2 elements expected."},
      {header + "# field=1, type=numeric\n# field=2, f_type=Integer\n" + "1,2\n3,4\n",
       "Found incorrect amount of data. 0 elements found but 2 elements expected."},
      {grid_block(0, 1, 1) + fields + "1,2\n3,4\n",
       "Voxet cell count is zero. Empty voxet will not be uploaded"},
      {header + fields + "1,2\n3,4,5\n",
       "CSV error: record 2: found record with 3 fields, but the previous record has 2 fields"},
      {header + fields + "1,2\n3,\xff\n", "CSV error: record 2: invalid utf-8 in field 2"},
      {header + fields + "# field=7, name=\"far\"\n1,2\n3,4\n",
       "Field \"far\" has the id 7, but the values have 2 columns"},
      {grid_block(-2, -1, 1) + fields + "1,2\n3,4\n",
       "Voxet cell counts must not be negative (nx=-2, ny=-1, nz=1)"},
      {grid_block(2000000000, 2000000000, 2000000000) + fields,
       "Voxet cell count of 2000000000 x 2000000000 x 2000000000 cells is too large"},
      {header + fields + "1,2\n3,4\n",
       "Incompatible properties: Trying to parse a native Float32 property as String. This is "
       "not permitted.",
       {{"a", PropertyType::String}}},
      {header + fields + "1,2\n3,4\n",
       "Incompatible properties: Trying to parse a native Int64 property as Bool. This is not "
       "permitted.",
       {{"b", PropertyType::Bool}}},
      {"1,2\n", "missing or unparsable grid-infos"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_of(c.bytes, declaring(c.declared)), c.message) << c.bytes;
  }
}

TEST_F(IsatisImport, ATypeConflictFailsBeforeTheCollectionIsOpened) {
  // Numeric without a format is Float32 by nature, which cannot be declared as String.
  folder_.write("grid.csv", grid_block(1, 1, 1) + "# field=1, type=numeric, name=\"a\"\n1\n");
  bool opened = false;
  auto result = import_isatis(
      folder_.path(), "grid.csv", declaring({{"a", PropertyType::String}}),
      [&](const kel_geometry::GeometryDescription&, std::vector<kel_geometry::GeometryProperty>)
          -> std::expected<kel_geometry::GeometryCollection*, kel_geometry::ErrorReport> {
        // Only set if the import asks for a collection. The conflict has to be found earlier, so
        // that no target is left opened and unfilled.
        opened = true;
        // An error in place of a collection ends the import here too, should it ever get this far.
        return std::unexpected(kel_geometry::ErrorReport::message("unexpected"));
      });
  ASSERT_FALSE(result.has_value());
  EXPECT_FALSE(opened);
}

TEST_F(IsatisImport, ManyRecordsFillEveryCellInFileOrder) {
  std::string bytes =
      grid_block(50, 20, 10) + "# field=1, type=numeric, f_type=Integer, name=\"k\"\n";
  // The grid has 50 x 20 x 10 = 10000 cells. Each value is its own record number, so a lost,
  // doubled or swapped record shows at its position.
  for (int k = 0; k < 10000; ++k) bytes += std::to_string(k) + "\n";
  auto collection = import(bytes);
  ASSERT_TRUE(collection.has_value()) << collection.error().text();
  const auto& column =
      std::get<NumericColumn<std::int64_t>>(voxet_of(*collection).header.properties[0].data);
  ASSERT_EQ(column.values.size(), 10000u);
  // ASSERT stops at the first wrong cell, where EXPECT could report thousands.
  for (std::int64_t k = 0; k < 10000; ++k) ASSERT_EQ(column.values[k], k);
}

// Shares the folder of the import tests but forms a suite of its own.
class IsatisInspection : public IsatisImport {};

TEST_F(IsatisInspection, DescribesOneVoxetWhateverKindIsExpected) {
  // Two fields share the id 2 and stay in header order, "b" before "b2". Field 5 has no name and
  // is not listed. The last line would not fit the fields, which is harmless because the
  // inspection ends with the header.
  folder_.write("survey.grid.csv",
                grid_block(3, 3, 3) +
                    "# field=3, type=alpha, name=\"c\"\n# field=1, type=numeric, "
                    "f_type=Integer, name=\"a\"\n# field=2, type=numeric, f_type=Decimal, "
                    "name=\"b\"\n# field=2, name=\"b2\"\n# field=5, type=numeric\n"
                    "broken values, never read\n");
  for (const GeometryKind kind : {GeometryKind::Undefined, GeometryKind::PointSet}) {
    auto headers = parse_header(folder_.path(), "survey.grid.csv", kind);
    ASSERT_TRUE(headers.has_value()) << headers.error().text();
    FileHeader expected;
    expected.name = "survey.grid";
    // The kind passed in does not change the answer: asking for a PointSet still yields a Voxet.
    expected.geometry_kind = GeometryKind::Voxet;
    expected.properties = {{"a", PropertyType::Int64, false},
                           {"b", PropertyType::Float64, false},
                           {"b2", PropertyType::Float64, false},
                           {"c", PropertyType::String, false}};
    EXPECT_EQ(*headers, std::vector<FileHeader>{expected});
  }
}

TEST_F(IsatisInspection, PassesTheHeaderErrorOn) {
  // A grid block alone has no field lines, so the inspection fails with the header rule's own
  // message.
  folder_.write("grid.csv", grid_block(1, 1, 1));
  auto headers = parse_header(folder_.path(), "grid.csv", GeometryKind::Voxet);
  ASSERT_FALSE(headers.has_value());
  EXPECT_EQ(headers.error().text(), "missing or unparsable field-infos");
}

}  // namespace
}  // namespace kel_parsers::isatis
