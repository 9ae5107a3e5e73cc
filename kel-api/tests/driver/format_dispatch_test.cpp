// The format table: names, kinds, options and the header inspection's dispatch.
#include <gtest/gtest.h>

#include "kel_api/driver/format_table.hpp"
#include "kel_api/driver/header_inspection.hpp"
#include "kel_api/driver/import_options.hpp"

namespace kel3_api {
namespace {

using kel_parsers::GeometryKind;

// Numeric geometry types as the driver receives them. Type 5 has no reader kind of its own (it
// maps to Undefined below), while 7 shares MultiLine with type 2.
constexpr std::int32_t kTin = 1;
constexpr std::int32_t kPointSet = 0;
constexpr std::int32_t kSubdivided = 5;
constexpr std::int32_t kProfile = 7;

// The cast of 26 ties the number to the name: inserting or reordering an enumerator before
// SHPPOINTCLOUD fails here even though the names themselves still print.
TEST(InputFormat, PrintsAsItsVariantName) {
  EXPECT_EQ(name_of(InputFormat::IFC), "IFC");
  EXPECT_EQ(name_of(static_cast<InputFormat>(26)), "SHPPOINTCLOUD");
  EXPECT_EQ(name_of(InputFormat::SFS), "SFS");
  EXPECT_EQ(name_of(InputFormat::RESQML), "RESQML");
}

// A null import or header pointer in an entry means that the format cannot be imported or
// inspected. The lists differ in 13, 14, 15 and 24, which are imported but not inspected.
TEST(FormatTable, ImportsSixteenFormatsAndInspectsTwelve) {
  const std::vector<int> importable{0, 1, 4, 5, 6, 13, 14, 15, 16, 17, 18, 19, 22, 24, 26, 27};
  const std::vector<int> inspectable{0, 1, 4, 5, 6, 16, 17, 18, 19, 22, 26, 27};
  // Walks the whole enumeration instead of the two lists, so a format that gains or loses a reader
  // without its list being changed fails too.
  for (int value = 0; value < static_cast<int>(kInputFormatCount); ++value) {
    const auto& entry = format_entry(static_cast<InputFormat>(value));
    // Guards the lookup: an entry that names another format would hand out that format's readers.
    EXPECT_EQ(static_cast<int>(entry.format), value);
    EXPECT_EQ(entry.import != nullptr, std::ranges::count(importable, value) == 1) << value;
    EXPECT_EQ(entry.header != nullptr, std::ranges::count(inspectable, value) == 1) << value;
  }
}

TEST(GeometryKindFromType, FollowsTheServersGeometryTypes) {
  // The mapping cannot be reversed: 2 and 7 both give MultiLine, and 5, 8 and the negative type
  // all give Undefined instead of an error.
  const std::pair<std::int32_t, GeometryKind> cases[] = {
      {0, GeometryKind::PointSet},    {1, GeometryKind::Tin},       {2, GeometryKind::MultiLine},
      {3, GeometryKind::Tetrahedral}, {4, GeometryKind::Voxet},     {5, GeometryKind::Undefined},
      {6, GeometryKind::SGrid},       {7, GeometryKind::MultiLine}, {8, GeometryKind::Undefined},
      {-1, GeometryKind::Undefined}};
  for (const auto& [type, kind] : cases) EXPECT_EQ(geometry_kind_from_type(type), kind) << type;
}

// The kind comes from geometry_type (7 gives MultiLine) and the z axis from the second argument.
// The gate falls back to the default as long as the request sets none.
TEST(BuildImportOptions, SetsKindZAxisAndGatingAndCopiesTheRest) {
  ImportOptions options;
  options.reader.feature_name = "P1";
  options.reader.line_files = {{"Horizon", "/data/H_P1.shp"}};
  options.geometry_type = kProfile;
  auto reader = build_import_options(options, kel_parsers::ZAxisType::Spatial);
  EXPECT_EQ(reader.geometry_kind, GeometryKind::MultiLine);
  EXPECT_EQ(reader.z_axis_type, kel_parsers::ZAxisType::Spatial);
  EXPECT_EQ(reader.gate_kind, kel_parsers::default_gate_kind());
  EXPECT_EQ(reader.feature_name, "P1");
  EXPECT_EQ(reader.line_files, options.reader.line_files);
  // A gate set in the request must win over the default; the second call also changes only the z
  // axis argument, to show that the axis follows it.
  options.gate_kind = kel_parsers::gate_kinds::CutoffWithMargin{0.1};
  reader = build_import_options(options, kel_parsers::ZAxisType::Temporal);
  EXPECT_EQ(reader.gate_kind,
            kel_parsers::GateKind(kel_parsers::gate_kinds::CutoffWithMargin{0.1}));
}

TEST(ParseFileHeader, RefusesFormatsWithoutAHeaderReader) {
  for (const auto format :
       {InputFormat::SEGY, InputFormat::SEGYPOINT, InputFormat::SEGYLINE, InputFormat::SHPPROFILE,
        InputFormat::VTKBIN, InputFormat::KML, static_cast<InputFormat>(200)}) {
    // The folder does not exist, so an error about the format, not about a missing file, shows
    // that the format decides the outcome.
    const auto headers = parse_file_header(format, kProfile, "/no/such/folder", "x");
    ASSERT_FALSE(headers.has_value());
    EXPECT_EQ(headers.error().text(), "This header parser does not support this file format yet.");
  }
}

TEST(ParseFileHeader, KnowsAnStlHeaderFromTheFileNameAlone) {
  struct Case {
    std::int32_t geometry_type;
    std::string file_name;
    std::vector<std::string> names;
  };
  // Only the last extension is dropped, so archive.tar.stl gives archive.tar. A point set asked of
  // an STL file is no error but an empty list.
  const Case cases[] = {
      {kTin, "part.stl", {"part"}},
      {kSubdivided, "part.stl", {"part"}},
      {kTin, "archive.tar.stl", {"archive.tar"}},
      {kPointSet, "part.stl", {}},
  };
  for (const auto& c : cases) {
    const auto headers =
        parse_file_header(InputFormat::STL, c.geometry_type, "/no/such/folder", c.file_name);
    ASSERT_TRUE(headers.has_value()) << headers.error().text();
    ASSERT_EQ(headers->size(), c.names.size());
    // The sizes are equal here, so an empty expectation means an empty result, and front() on an
    // empty vector would be undefined.
    if (c.names.empty()) continue;
    const auto& header = headers->front();
    EXPECT_EQ(header.name, c.names.front());
    // Tin also holds for the case asking for type 5, although that type alone maps to Undefined.
    EXPECT_EQ(header.geometry_kind, GeometryKind::Tin);
    EXPECT_EQ(header.color, (kel_geometry::Color{1.0F, 0.0F, 1.0F, 0.0F}));
    EXPECT_EQ(header.z_axis_type, kel_parsers::ZAxisType::Any);
    EXPECT_EQ(header.object_start, -1);
    EXPECT_TRUE(header.attributes.empty() && header.properties.empty());
    EXPECT_FALSE(header.srs.has_value() || header.uuid.has_value());
  }
}

TEST(ParseFileHeader, AnStlNameWithoutAUsableStemIsAnError) {
  // One name is empty; the other has a stem, but its bytes 0xFF 0xFE are not valid UTF-8. Both end
  // in the same error.
  for (const std::string& name : {std::string(""), std::string("\xff\xfe.stl")}) {
    const auto headers = parse_file_header(InputFormat::STL, kTin, "/data", name);
    ASSERT_FALSE(headers.has_value());
    EXPECT_EQ(headers.error().text(), "TIN-metadata");
  }
}

}  // namespace
}  // namespace kel3_api
