// Multi-polygons, as a shapefile gives back a polygon of several outer rings and a GeoPackage
// keeps them, written through OGR: each reader that lists a file's lines lists them, and imports
// what it listed as the polygons' rings, each ring a closed line of its own, as a polygon's are.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures.hpp"
#include "kel_parsers/gdal_based/geopackage.hpp"
#include "kel_parsers/gdal_based/shapefile.hpp"
#include "kel_parsers/gdal_based/shapefile_collection.hpp"
#include "reader_support.hpp"

namespace kel_parsers::gdal_based {
namespace {

namespace fs = std::filesystem;
using kel_geometry::MultiLine;
using kel_geometry::Point;

// Two polygons, the first with a hole, each ring in the turn a shapefile keeps (outer rings
// clockwise, holes counter-clockwise), so that every format gives them back as written.
testing::Layer areas() {
  return {"areas",
          wkbMultiPolygon,
          25832,
          {{"name", OFTString}},
          {{"MULTIPOLYGON (((0 0,0 10,10 10,0 0),(1 5,2 5,2 7,1 5)),((20 0,20 10,30 10,20 0)))",
            {std::string("A1")}}}};
}

// The rings of areas() as written, one after another.
const std::vector<Point> kRingVertices = {{0, 0, 0},  {0, 10, 0},  {10, 10, 0}, {0, 0, 0},
                                          {1, 5, 0},  {2, 5, 0},   {2, 7, 0},   {1, 5, 0},
                                          {20, 0, 0}, {20, 10, 0}, {30, 10, 0}, {20, 0, 0}};

// Each ring's four vertices joined in turn, no ring to the next.
std::vector<kel_geometry::Segment> three_closed_rings() {
  std::vector<kel_geometry::Segment> segments;
  for (std::uint64_t ring = 0; ring < 3; ++ring) {
    for (std::uint64_t i = 0; i < 3; ++i) {
      segments.push_back(kel_geometry::new_segment(4 * ring + i, 4 * ring + i + 1));
    }
  }
  return segments;
}

template <typename Listing>
std::vector<std::string> listed_lines(Listing listing, const fs::path& folder,
                                      const std::string& file) {
  auto listed = listing(folder, file, new_gdal_header_options(GdalGeometryKind::MultiLine));
  EXPECT_TRUE(listed.has_value()) << listed.error().text();
  std::vector<std::string> names;
  if (listed) {
    for (const FileHeader& header : *listed) names.push_back(header.name);
  }
  return names;
}

void expect_the_rings(const testing::ImportRun& run) {
  ASSERT_TRUE(run.result.has_value()) << run.error();
  ASSERT_EQ(run.collection->parts.size(), 1u);
  EXPECT_EQ(run.part<MultiLine>(0).points, kRingVertices);
  EXPECT_EQ(run.part<MultiLine>(0).segments, three_closed_rings());
}

TEST(MultiPolygons, AreListedAmongTheLinesAndImportedAsTheirRings) {
  for (const auto& [driver, file] :
       {std::pair{"ESRI Shapefile", "areas.shp"}, std::pair{"GPKG", "areas.gpkg"}}) {
    SCOPED_TRACE(file);
    testing::TempFolder folder;
    testing::write_vector_file(folder / file, driver, {areas()});

    EXPECT_EQ(listed_lines(shapefile::parse_header, folder.path(), file),
              std::vector<std::string>{"A1"});
    expect_the_rings(testing::run_import(shapefile::import_shapefile, folder.path(), file,
                                         testing::options_named("A1")));

    EXPECT_EQ(listed_lines(geopackage::parse_geopackage_header, folder.path(), file),
              std::vector<std::string>{"A1"});
    expect_the_rings(testing::run_import(geopackage::import_geopackage, folder.path(), file,
                                         testing::options_named("A1")));

    EXPECT_EQ(listed_lines(shapefile_collection::parse_header, folder.path(), file),
              std::vector<std::string>{"areas"});
    expect_the_rings(testing::run_import(shapefile_collection::import_shapefile_collection,
                                         folder.path(), file,
                                         testing::options_of_kind(GdalGeometryKind::MultiLine)));
  }
}

}  // namespace
}  // namespace kel_parsers::gdal_based
