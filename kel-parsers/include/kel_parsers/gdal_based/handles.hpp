// Owners of GDAL handles: each GDAL object a reader obtains is released by exactly one of these.
//
// Layers and geometries borrowed from a dataset or a feature are plain handles: GDAL owns them,
// and they live as long as their owner.
#pragma once

#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <expected>
#include <filesystem>
#include <memory>
#include <source_location>
#include <string>
#include <string_view>

#include "kel_geometry/error.hpp"

namespace kel_parsers::gdal_based {

struct DatasetCloser {
  void operator()(void* dataset) const noexcept { GDALClose(dataset); }
};
struct FeatureDestroyer {
  void operator()(void* feature) const noexcept { OGR_F_Destroy(feature); }
};
struct GeometryDestroyer {
  void operator()(void* geometry) const noexcept { OGR_G_DestroyGeometry(geometry); }
};
struct SpatialRefReleaser {
  void operator()(void* srs) const noexcept { OSRRelease(srs); }
};

// An open GDAL dataset, closed with GDALClose.
using Dataset = std::unique_ptr<void, DatasetCloser>;
// A feature fetched from a layer, released with OGR_F_Destroy.
using Feature = std::unique_ptr<void, FeatureDestroyer>;
// A geometry the reader owns (not one borrowed from a feature).
using Geometry = std::unique_ptr<void, GeometryDestroyer>;
// A spatial reference the reader owns, e.g. a clone; released with OSRRelease.
using SpatialRef = std::unique_ptr<void, SpatialRefReleaser>;

// Registers GDAL's drivers and switches its network file systems off
// (switch_off_network_file_systems); the first call does the work, later calls return at once.
void register_gdal_drivers();

// Opens `path` read-only as a shapefile, with GDAL's shapefile driver alone: a file of any other
// format, whatever its name or content, is refused, so that no content can choose what GDAL
// opens. The refusal is the NullPointer error of "GDALOpenEx" with GDAL's message, e.g.
// "`<path>' not recognized as a supported file format." or "<path>: No such file or directory".
// GDAL gets the path only once the shapefile's files passed check_dataset_files, whose refusal
// is the error; a path that is a symbolic link is the user's choice, and GDAL opens the real file
// it leads to. A shapefile whose attribute table counts other records than its shapes fails
// check_shapefile_records.
[[nodiscard]] std::expected<Dataset, kel_geometry::ErrorReport> open_shapefile(
    const std::filesystem::path& path);

// The same for a GeoPackage, with GDAL's GeoPackage driver alone, once its files passed
// check_dataset_files and check_whole_sqlite_pages. The database is read without SpatiaLite,
// whose virtual tables and functions would read any file a table's definition names.
[[nodiscard]] std::expected<Dataset, kel_geometry::ErrorReport> open_geopackage(
    const std::filesystem::path& path);

// The layer at `index`, or the NullPointer error of "OGR_DS_GetLayer".
[[nodiscard]] std::expected<OGRLayerH, kel_geometry::ErrorReport> dataset_layer(
    const Dataset& dataset, int index);

// The layer at `index`; a dataset without it has nothing to import: "Empty GDAL dataset.".
[[nodiscard]] std::expected<OGRLayerH, kel_geometry::ErrorReport> required_layer(
    const Dataset& dataset, int index,
    std::source_location where = std::source_location::current());

// The feature whose identifier is `fid`, or none.
[[nodiscard]] Feature layer_feature(OGRLayerH layer, GIntBig fid);
// The next feature in the layer's reading order, or none at its end.
[[nodiscard]] Feature next_feature(OGRLayerH layer);

// The same two for readers that must not lose data: a feature whose record GDAL could not read
// whole is the UnreadableFeature error naming `file` (the file's name), not a feature without
// its geometry or values. So is the end of a layer that GDAL reached through a failed read;
// an id without a feature is none, as before.
[[nodiscard]] std::expected<Feature, kel_geometry::ErrorReport> layer_whole_feature(
    OGRLayerH layer, GIntBig fid, std::string_view file);
[[nodiscard]] std::expected<Feature, kel_geometry::ErrorReport> next_whole_feature(
    OGRLayerH layer, std::string_view file);

// The last component of the path the dataset was opened with, lossily decoded, to name the file
// in errors.
[[nodiscard]] std::string dataset_file_name(const Dataset& dataset);

}  // namespace kel_parsers::gdal_based
