// Every feature of a file is listed with its kind by the formats that list features one by one,
// and imported whole; a feature of no kind is refused naming it, in the listing and the import.
#include "kel_parsers/gdal_based/feature_kinds.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "fixtures.hpp"
#include "kel_parsers/gdal_based/geopackage.hpp"
#include "kel_parsers/gdal_based/shapefile.hpp"
#include "reader_support.hpp"

namespace kel_parsers::gdal_based {
namespace {

namespace fs = std::filesystem;
using kel_geometry::MultiLine;
using kel_geometry::Point;
using kel_geometry::PointSet;

// Puts the two readers behind one shape, so each test loops over them and holds both to the same
// expectations.
struct Format {
  std::string label;
  std::function<std::expected<std::vector<FileHeader>, kel_geometry::ErrorReport>(
      const fs::path&, const std::string&, const GdalHeaderOptions&)>
      header;
  // Takes the folder, the file and the import options, and returns the run with its result and
  // parts for the test to inspect.
  std::function<testing::ImportRun(const fs::path&, const std::string&, ReaderImportOptions)>
      import;
};

// The header parsers already have the needed signature and are stored as they are. The import
// functions go through `testing::run_import`, so a lambda adapts each; the lambdas capture nothing
// and can safely outlive this call.
std::vector<Format> formats() {
  return {{"shapefile", shapefile::parse_header,
           [](const fs::path& folder, const std::string& file, ReaderImportOptions options) {
             return testing::run_import(shapefile::import_shapefile, folder, file, options);
           }},
          {"GeoPackage", geopackage::parse_geopackage_header,
           [](const fs::path& folder, const std::string& file, ReaderImportOptions options) {
             return testing::run_import(geopackage::import_geopackage, folder, file, options);
           }}};
}

// Writes a GeoJSON file whose third feature has the given WKT. Features are counted from zero in
// the refusals, which is why the texts below speak of "feature 2".
void write_lines(const fs::path& path, const std::string& third) {
  testing::write_vector_file(path, "GeoJSON", {testing::two_lines_and(third)});
}

// The third feature's points, however its collection nests them, in the part of its kind; in a
// multi-line part each innermost line is a run of its own.
TEST(FeatureKinds, ACollectionOfLinesOrPointsAtAnyDepthIsListedAndImportedWhole) {
  // Three lines of two, two and three vertices, laid end to end in the order the collections name
  // them.
  const std::vector<Point> line_points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0},
                                          {0, 2, 0}, {1, 2, 0}, {2, 2, 0}};
  const std::vector<Point> points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  // The three line cases hold the same seven points and differ only in nesting: flat, with a
  // multi-line inside, and two levels deep. The last also has an empty inner collection, which
  // must add no points and must not change the kind. The two point cases do the same for three
  // points.
  const struct {
    GdalGeometryKind kind;
    std::string first;
    std::string third;
    std::vector<Point> points;
  } cases[] = {
      {GdalGeometryKind::MultiLine, "LINESTRING (0 0,1 1)",
       "GEOMETRYCOLLECTION (LINESTRING (0 0,1 0),LINESTRING (0 1,1 1),LINESTRING (0 2,1 2,2 2))",
       line_points},
      {GdalGeometryKind::MultiLine, "LINESTRING (0 0,1 1)",
       "GEOMETRYCOLLECTION (MULTILINESTRING ((0 0,1 0),(0 1,1 1)),LINESTRING (0 2,1 2,2 2))",
       line_points},
      {GdalGeometryKind::MultiLine, "LINESTRING (0 0,1 1)",
       "GEOMETRYCOLLECTION (GEOMETRYCOLLECTION (LINESTRING (0 0,1 0),MULTILINESTRING ((0 1,1 "
       "1))),GEOMETRYCOLLECTION EMPTY,LINESTRING (0 2,1 2,2 2))",
       line_points},
      {GdalGeometryKind::PointSet, "POINT (5 5)",
       "GEOMETRYCOLLECTION (MULTIPOINT ((0 0),(1 0)),POINT (0 1))", points},
      {GdalGeometryKind::PointSet, "POINT (5 5)",
       "GEOMETRYCOLLECTION (GEOMETRYCOLLECTION (POINT (0 0)),MULTIPOINT ((1 0),(0 1)))", points},
  };
  testing::TempFolder folder;
  for (const auto& item : cases) {
    // GeoJSON and a GeoPackage keep a collection's nesting each in its own way.
    for (const auto& [file, driver] :
         {std::pair<std::string, std::string>{"f.geojson", "GeoJSON"}, {"f.gpkg", "GPKG"}}) {
      // The path is reused for each case, so the file of the previous case goes first. On the
      // first pass there is nothing to remove, which is not an error.
      std::filesystem::remove(folder / file);
      // The layer is wkbUnknown because it mixes plain geometries with a collection. The `name`
      // values F1 to F3 are what the listing reports and what the import selects by.
      testing::write_vector_file(folder / file, driver,
                                 {{"features",
                                   wkbUnknown,
                                   std::nullopt,
                                   {{"name", OFTString}},
                                   {{item.first, {std::string("F1")}},
                                    {item.first, {std::string("F2")}},
                                    {item.third, {std::string("F3")}}}}});
      // Both readers are run on both files, so the shapefile reader also has to cope with a
      // GeoPackage and the other way round.
      for (const Format& format : formats()) {
        SCOPED_TRACE(item.third + ", " + file + ", " + format.label);
        const auto listed = format.header(folder.path(), file, new_gdal_header_options(item.kind));
        ASSERT_TRUE(listed.has_value()) << listed.error().text();
        std::vector<std::string> names;
        for (const FileHeader& header : *listed) {
          names.push_back(header.name);
          EXPECT_EQ(header.geometry_kind, item.kind);
        }
        // Comparing the whole vector checks the order too, and that the collection is neither
        // dropped nor split into several entries.
        EXPECT_EQ(names, (std::vector<std::string>{"F1", "F2", "F3"}));
        // Naming F3 makes the import reach the collection, as the two features before it are plain
        // geometries.
        ReaderImportOptions options = testing::options_named("F3");
        options.geometry_kind = item.kind;
        const testing::ImportRun run = format.import(folder.path(), file, options);
        ASSERT_TRUE(run.result.has_value()) << run.error();
        if (item.kind == GdalGeometryKind::PointSet) {
          EXPECT_EQ(run.part<PointSet>(0).points, item.points);
        } else {
          EXPECT_EQ(run.part<MultiLine>(0).points, item.points);
          // Runs of 2, 2 and 3 vertices give 1 + 1 + 2 = 4 segments. If the lines were joined into
          // one run, the seven points would give 6.
          EXPECT_EQ(run.part<MultiLine>(0).segments.size(), 4u);
        }
      }
    }
  }
}

// The collections cover points mixed with lines, a polygon alone, and both problems hidden one
// level deeper. The wording is the same for each, so a polygon in a collection is refused just as
// a mixture is.
TEST(FeatureKinds, AFeatureOfNoKindIsRefusedNamingIt) {
  const struct {
    std::string wkt;
    std::string refusal;
  } cases[] = {
      {"GEOMETRYCOLLECTION (POINT (5 5),LINESTRING (0 0,1 1))",
       "feature 2 of lines.geojson is a Geometry Collection not of points alone or lines alone, "
       "which no format imports"},
      {"GEOMETRYCOLLECTION (POLYGON ((0 0,1 0,1 1,0 0)))",
       "feature 2 of lines.geojson is a Geometry Collection not of points alone or lines alone, "
       "which no format imports"},
      {"GEOMETRYCOLLECTION (GEOMETRYCOLLECTION (POINT (5 5)),MULTILINESTRING ((0 0,1 1)))",
       "feature 2 of lines.geojson is a Geometry Collection not of points alone or lines alone, "
       "which no format imports"},
      {"GEOMETRYCOLLECTION (MULTILINESTRING ((0 0,1 1)),"
       "GEOMETRYCOLLECTION (MULTIPOLYGON (((0 0,1 0,1 1,0 0)))))",
       "feature 2 of lines.geojson is a Geometry Collection not of points alone or lines alone, "
       "which no format imports"},
  };
  testing::TempFolder folder;
  for (const auto& item : cases) {
    write_lines(folder / "lines.geojson", item.wkt);
    for (const Format& format : formats()) {
      SCOPED_TRACE(item.wkt + ", " + format.label);
      // The refusal must not depend on the kind asked for: a mixture of a point and a line is not
      // listed under either kind.
      for (const GdalGeometryKind kind :
           {GdalGeometryKind::MultiLine, GdalGeometryKind::PointSet}) {
        const auto listed =
            format.header(folder.path(), "lines.geojson", new_gdal_header_options(kind));
        // One such feature fails the whole listing, even though the two lines before it could be
        // listed.
        ASSERT_FALSE(listed.has_value());
        EXPECT_EQ(listed.error().text(), item.refusal);
      }
      // Whether another feature is named or the first is taken.
      EXPECT_EQ(format.import(folder.path(), "lines.geojson", testing::options_named("L1")).error(),
                item.refusal);
      EXPECT_EQ(format
                    .import(folder.path(), "lines.geojson",
                            testing::options_of_kind(GdalGeometryKind::MultiLine))
                    .error(),
                item.refusal);
    }
  }
}

}  // namespace
}  // namespace kel_parsers::gdal_based
