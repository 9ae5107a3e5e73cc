// Where the layers of an open dataset take their reference system from, and that reference system
// read once under the library switches' watch.
//
// A file names a grid or an init file only through its reference system, and each format keeps
// that in a place of its own: a GeoJSON `crs` member, a shapefile's .prj, the SRS row a GeoPackage
// table refers to. A refusal names that place, so that the user knows what to change. GDAL reads a
// layer's reference system when it is first asked for, by the readers or while it reads a
// feature; reading it first, under a watch of its own, gives the refusal one text wherever that
// happens.
#pragma once

#include <gdal.h>
#include <ogr_api.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kel_geometry/error.hpp"
#include "kel_parsers/confinement/refused_access.hpp"

namespace kel_parsers::gdal_based {

// True for the GeoJSON drivers, whose files give reference systems in `crs` members.
[[nodiscard]] bool has_crs_members(std::string_view driver);

// "the `crs` of x.geojson" for the GeoJSON drivers, "the .prj of x.shp" for shapefiles, "the SRS
// of table t in x.gpkg" for a GeoPackage's `layer` (its name is its table's), and the file's name
// `file` for other drivers and a GeoPackage without a layer.
[[nodiscard]] std::string reference_system_naming(std::string_view driver, std::string_view file,
                                                  std::optional<std::string_view> layer);

// The layers of one open dataset, known by their handles while this lives: GDAL's driver, the
// file's name and the layer's name, for the texts.
class LayerSources {
 public:
  LayerSources(GDALDatasetH dataset, std::string_view file);
  ~LayerSources();
  LayerSources(const LayerSources&) = delete;
  LayerSources& operator=(const LayerSources&) = delete;

 private:
  std::vector<OGRLayerH> layers_;
};

// The refusal of what a reference system named by `naming` reached for (refused_access_error),
// save for a file named as an authority's code ("FOO:1234"), which GDAL tries as a file only when
// PROJ knows no reference system by it: "<naming> names FOO:1234, which is no reference system
// PROJ knows".
[[nodiscard]] kel_geometry::ErrorReport reference_refusal(
    std::string_view naming, const confinement::RefusedAccess& refused);

// Who named what was refused while a feature of `layer` of the file `file` (its name) was read: a
// GeoJSON geometry's own `crs` ("the `crs` of feature 3 of x.geojsons"), else the layer's source
// (reference_system_naming). A layer not known as one of an open dataset's is taken as a GeoJSON
// layer's.
[[nodiscard]] std::string feature_reference_naming(OGRLayerH layer, std::string_view file,
                                                   std::optional<std::int64_t> feature);

// The reference system of `layer` (OGR_L_GetSpatialRef; may be null), or the refusal of the name
// it holds that the library switches refused while GDAL read it, or had refused earlier in the
// process (proj_refusal_named_in), named by the layer's source: "the .prj of x.shp names the file
// /elsewhere/x.gsb, which is not read". `file` is the file's name.
[[nodiscard]] std::expected<OGRSpatialReferenceH, kel_geometry::ErrorReport> layer_reference_system(
    OGRLayerH layer, std::string_view file);

}  // namespace kel_parsers::gdal_based
