// SEG-Y settings from a request's options, and the navigation line they name.
#include "kel_api/driver/segy_settings.hpp"

#include <gtest/gtest.h>

namespace kel3_api {
namespace {

using kel_geometry::Point;
using kel_parsers::ZAxisType;

// Temporal is passed in, yet the result keeps Any: without a group the z axis argument is not
// applied.
TEST(ExtendedSegySettings, WithoutASegyGroupAreTheDefaultsWhateverTheZAxis) {
  const auto settings = to_extended_segy_settings(std::nullopt, ZAxisType::Temporal);
  ASSERT_TRUE(settings.has_value());
  EXPECT_EQ(*settings, ExtendedSegySettings{});
  EXPECT_EQ(settings->z_axis_type, ZAxisType::Any);
  EXPECT_EQ(settings->dimensionality, SegyDimensionality::ThreeD);
  EXPECT_EQ(settings->general_segy_settings, segy::SegySettings::defaults());
}

// Follows one group through both conversions, first to the extended settings and then to the
// import settings.
TEST(ExtendedSegySettings, TakeTheGroupsValuesAndRefuseUnknownDimensionalities) {
  SegyImportOptions group;
  group.dimensionality = 2;
  group.custom_depth_factor = 0.5;
  group.navigation_file = "lines/nav.ts";
  group.settings.set_step_by(3);
  const auto settings = to_extended_segy_settings(group, ZAxisType::Temporal);
  ASSERT_TRUE(settings.has_value());
  EXPECT_EQ(settings->z_axis_type, ZAxisType::Temporal);
  EXPECT_EQ(settings->dimensionality, SegyDimensionality::TwoD);
  // The bare factor takes its meaning from the z axis: with Temporal, 0.5 becomes a temporal unit,
  // which the second conversion turns into the temporal divisor 0.5.
  EXPECT_EQ(settings->custom_depth_unit, CustomDepthUnit(custom_depth_units::Temporal{0.5}));
  // The path is only stored at this point; reading the file is left to load_navigation_line.
  EXPECT_EQ(settings->navigation_line, NavigationLine(navigation_lines::Unparsed{"lines/nav.ts"}));
  EXPECT_EQ(settings->general_segy_settings.step_by(), 3u);
  const auto imported = to_segy_import_settings(*settings);
  EXPECT_EQ(imported.dimensionality, SegyDimensionality::TwoD);
  EXPECT_EQ(imported.custom_temporal_divisor, 0.5);
  group.dimensionality = 4;
  EXPECT_EQ(to_extended_segy_settings(group, ZAxisType::Spatial)->dimensionality,
            SegyDimensionality::FourD);
  // Codes around the accepted 2 and 4 are refused with an error instead of falling back to the
  // default ThreeD.
  for (const std::uint8_t code : {0, 1, 5}) {
    group.dimensionality = code;
    const auto refused = to_extended_segy_settings(group, ZAxisType::Spatial);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().text(), "Unsupported SEGY dimensionality.");
  }
}

// Compares only the start and the end of the text, so the general settings in between may change
// their own debug form without failing this test.
TEST(ExtendedSegySettings, DebugFormNamesTheFieldsInOrder) {
  const auto text = debug_text(ExtendedSegySettings{});
  EXPECT_TRUE(
      text.starts_with("ExtendedSegySettings { z_axis_type: Any, dimensionality: ThreeD, "
                       "custom_depth_unit: No, general_segy_settings: "))
      << text;
  EXPECT_TRUE(text.ends_with("navigation_line: None }")) << text;
}

// With no path to read, loading succeeds and changes nothing, so it can be called again on
// settings whose line is already parsed.
TEST(LoadNavigationLine, LeavesNoneAndParsedLinesAlone) {
  ExtendedSegySettings none;
  ASSERT_TRUE(load_navigation_line(none).has_value());
  EXPECT_EQ(none.navigation_line, NavigationLine(navigation_lines::None{}));
  ExtendedSegySettings parsed;
  parsed.navigation_line = navigation_lines::Parsed{{Point{1, 2, 3}}};
  // load_navigation_line works on its argument in place, so the comparison needs a copy taken
  // beforehand.
  const auto before = parsed;
  ASSERT_TRUE(load_navigation_line(parsed).has_value());
  EXPECT_EQ(parsed, before);
}

TEST(LoadNavigationLine, ChoosesTheReaderByTheExactExtension) {
  struct Case {
    std::string path;
    std::string message;
  };
  // The message shows how far each path got: no extension, an extension without a reader, or a
  // reader chosen and the file not found. The name .ts in dir/.ts counts as a stem without
  // extension, whereas navline. has an empty extension and so reaches the second message. Matching
  // is case-sensitive, so line.TS is refused where line.ts would be looked up.
  const Case cases[] = {
      {"navline", "File format for navigation line (navline) could not be determined."},
      {"dir/.ts", "File format for navigation line (dir/.ts) could not be determined."},
      {"dir/", "File format for navigation line (dir/) could not be determined."},
      {"navline.", "Navigation file must be in the Gocad, Shapefile, X3dom or Ifc format."},
      {"line.TS", "Navigation file must be in the Gocad, Shapefile, X3dom or Ifc format."},
      {"line.ifc", "Navigation file must be in the Gocad, Shapefile, X3dom or Ifc format."},
      {"dir/line.ts", "invalid file : 'dir/line.ts not found'"},
      // A .shp navigation file is read as SFS text.
      {"line.shp", "invalid file : 'line.shp not found'"},
      {"dir/line.sfs", "invalid file : 'dir/line.sfs not found'"},
      {"line.sfsp", "invalid file : 'line.sfsp not found'"},
      {"line.bin", "invalid file : 'line.bin not found'"},
  };
  for (const auto& c : cases) {
    ExtendedSegySettings settings;
    settings.navigation_line = navigation_lines::Unparsed{c.path};
    const auto loaded = load_navigation_line(settings);
    ASSERT_FALSE(loaded.has_value()) << c.path;
    EXPECT_EQ(loaded.error().text(), c.message);
    // A failure leaves the line as it was.
    EXPECT_EQ(settings.navigation_line, NavigationLine(navigation_lines::Unparsed{c.path}));
  }
}

// A geometry with no parts yet. The tests add parts with the create calls, and the push calls that
// follow fill the part just created.
kel_geometry::SubdividedGeometry empty_geometry() {
  return kel_geometry::SubdividedGeometry(kel_geometry::GeometryDescription{}, {});
}

TEST(NavigationPoints, TakeTheFirstPartsPointsOrPolylines) {
  auto points = empty_geometry();
  ASSERT_TRUE(points.create_pointset({}).has_value());
  ASSERT_TRUE(points.push_point({1, 2, 3}).has_value());
  ASSERT_TRUE(points.push_point({4, 5, 6}).has_value());
  // A second part of a kind that would be refused on its own; it must not matter, because only the
  // first part is used.
  ASSERT_TRUE(points.create_tin({}).has_value());
  EXPECT_EQ(navigation_points(points), (std::vector<Point>{{1, 2, 3}, {4, 5, 6}}));

  // Two separate polylines A (0-1) and B (2-3): A's vertices, then B's.
  auto lines = empty_geometry();
  ASSERT_TRUE(lines.create_multi_line({}).has_value());
  for (const Point& p : {Point{0, 0, 0}, Point{1, 0, 0}, Point{5, 5, 0}, Point{6, 5, 0}}) {
    ASSERT_TRUE(lines.push_point(p).has_value());
  }
  // Segments refer to points by zero-based index. Leaving out a segment from 1 to 2 is what keeps
  // A and B separate polylines.
  ASSERT_TRUE(lines.push_segment(kel_geometry::new_segment(0, 1)).has_value());
  ASSERT_TRUE(lines.push_segment(kel_geometry::new_segment(2, 3)).has_value());
  EXPECT_EQ(navigation_points(lines),
            (std::vector<Point>{{0, 0, 0}, {1, 0, 0}, {5, 5, 0}, {6, 5, 0}}));

  auto empty_line = empty_geometry();
  ASSERT_TRUE(empty_line.create_multi_line({}).has_value());
  // A line part without points gives an empty list, not an error; only a geometry without parts
  // counts as empty.
  EXPECT_EQ(navigation_points(empty_line), std::vector<Point>{});
}

TEST(NavigationPoints, RefuseNoPartsAndOtherKinds) {
  EXPECT_EQ(navigation_points(empty_geometry()).error().text(),
            "Empty geometry selected for navigation line.");
  // Here the TIN is the first part, so its kind is refused, unlike the TIN behind a point set
  // above.
  auto tin = empty_geometry();
  ASSERT_TRUE(tin.create_tin({}).has_value());
  EXPECT_EQ(navigation_points(tin).error().text(),
            "Unsupported geometry selected as navigation line.");
}

}  // namespace
}  // namespace kel3_api
