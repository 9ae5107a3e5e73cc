/*
 * Builds line shapefiles through GDAL's C interface and generates long lines to put in them. A
 * file is written in a fixed order: dataset, layer, text fields, then one feature per line, and
 * closing the dataset completes it. The assertions return from the writer at the first failure, so
 * a caller that goes on must expect an incomplete file.
 */
#include "line_shapefile.hpp"

#include <gdal.h>
#include <gtest/gtest.h>
#include <ogr_api.h>

#include <vector>

#include "kel_parsers/confinement/library_switches.hpp"
#include "kel_parsers/confinement/local_file_system.hpp"

namespace kel3_api::testing {

void write_lines(const std::filesystem::path& path, const std::vector<LineFeature>& features) {
  kel_parsers::confinement::register_gdal_drivers();
  // Named so that it lives until the function returns and also spans GDALClose, which still
  // writes.
  const kel_parsers::confinement::LocalFileAccess own_files;
  GDALDriverH driver = GDALGetDriverByName("ESRI Shapefile");
  ASSERT_NE(driver, nullptr);
  GDALDatasetH dataset = GDALCreate(driver, path.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
  ASSERT_NE(dataset, nullptr);
  OGRLayerH layer =
      GDALDatasetCreateLayer(dataset, path.stem().c_str(), nullptr, wkbLineString, nullptr);
  ASSERT_NE(layer, nullptr);
  if (!features.empty()) {
    for (const auto& [name, value] : features.front().fields) {
      OGRFieldDefnH field = OGR_Fld_Create(name.c_str(), OFTString);
      ASSERT_EQ(OGR_L_CreateField(layer, field, TRUE), OGRERR_NONE);
      // The layer keeps its own copy of the definition, so this one is still ours to free.
      OGR_Fld_Destroy(field);
    }
  }
  for (const auto& line : features) {
    OGRFeatureH feature = OGR_F_Create(OGR_L_GetLayerDefn(layer));
    for (const auto& [name, value] : line.fields) {
      // Fields are found by name, so a later feature may list them in another order than the
      // first.
      OGR_F_SetFieldString(feature, OGR_F_GetFieldIndex(feature, name.c_str()), value.c_str());
    }
    OGRGeometryH geometry = OGR_G_CreateGeometry(wkbLineString);
    // All points in one call: GDAL grows the array by one point per point set singly, which
    // turns a long line into a quadratic copy.
    std::vector<double> xs;
    std::vector<double> ys;
    for (const auto& [x, y] : line.points) {
      xs.push_back(x);
      ys.push_back(y);
    }
    OGR_G_SetPoints(geometry, static_cast<int>(xs.size()), xs.data(), sizeof(double), ys.data(),
                    sizeof(double), nullptr, 0);
    // Stores a copy, which is why the geometry is destroyed right after.
    OGR_F_SetGeometry(feature, geometry);
    OGR_G_DestroyGeometry(geometry);
    ASSERT_EQ(OGR_L_CreateFeature(layer, feature), OGRERR_NONE);
    OGR_F_Destroy(feature);
  }
  GDALClose(dataset);
}

std::vector<std::pair<double, double>> zigzag_line(std::size_t points) {
  std::vector<std::pair<double, double>> line;
  line.reserve(points);
  for (std::size_t i = 0; i < points; ++i) {
    // The northing climbs one metre per point and drops back every 89 points: point 88 lies 88 m
    // north of the start, point 89 at 440044.5, 5420000 again.
    line.emplace_back(440'000.0 + 0.5 * static_cast<double>(i),
                      5'420'000.0 + static_cast<double>(i % 89));
  }
  return line;
}

}  // namespace kel3_api::testing
