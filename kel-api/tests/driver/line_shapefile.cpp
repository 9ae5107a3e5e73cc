#include "line_shapefile.hpp"

#include <gdal.h>
#include <gtest/gtest.h>
#include <ogr_api.h>

namespace kel3_api::testing {

void write_lines(const std::filesystem::path& path, const std::vector<LineFeature>& features) {
  GDALAllRegister();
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
      OGR_Fld_Destroy(field);
    }
  }
  for (const auto& line : features) {
    OGRFeatureH feature = OGR_F_Create(OGR_L_GetLayerDefn(layer));
    for (const auto& [name, value] : line.fields) {
      OGR_F_SetFieldString(feature, OGR_F_GetFieldIndex(feature, name.c_str()), value.c_str());
    }
    OGRGeometryH geometry = OGR_G_CreateGeometry(wkbLineString);
    // Sized once: adding point by point regrows the array for each point.
    OGR_G_SetPointCount(geometry, static_cast<int>(line.points.size()));
    for (std::size_t i = 0; i < line.points.size(); ++i) {
      OGR_G_SetPoint_2D(geometry, static_cast<int>(i), line.points[i].first, line.points[i].second);
    }
    OGR_F_SetGeometry(feature, geometry);
    OGR_G_DestroyGeometry(geometry);
    ASSERT_EQ(OGR_L_CreateFeature(layer, feature), OGRERR_NONE);
    OGR_F_Destroy(feature);
  }
  GDALClose(dataset);
}

}  // namespace kel3_api::testing
