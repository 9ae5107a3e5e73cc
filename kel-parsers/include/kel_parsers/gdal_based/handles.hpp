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
#include "kel_parsers/confinement/confined_file_system.hpp"
#include "kel_parsers/confinement/sqlite_work.hpp"
#include "kel_parsers/gdal_based/reference_system_sources.hpp"
#include "kel_parsers/lib/open_folder.hpp"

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

// An open GDAL dataset, closed with GDALClose, and the files GDAL reads it through, served until
// GDAL has closed it, with the work SQLite may do on them.
class Dataset {
 public:
  Dataset() = default;
  // A dataset GDAL made without files of ours (in memory, or written by a test).
  explicit Dataset(GDALDatasetH handle) : handle_(handle) {}
  Dataset(GDALDatasetH handle, std::unique_ptr<confinement::ServedFiles> files,
          std::unique_ptr<confinement::SqliteWork> sqlite_work, std::string_view file)
      : files_(std::move(files)),
        sqlite_work_(std::move(sqlite_work)),
        handle_(handle),
        layer_sources_(std::make_unique<LayerSources>(handle, file)) {}

  [[nodiscard]] GDALDatasetH get() const { return handle_.get(); }
  explicit operator bool() const { return handle_ != nullptr; }
  // The files served for it; none for a dataset GDAL made itself.
  [[nodiscard]] const confinement::ServedFiles* files() const { return files_.get(); }
  // The work SQLite did on its database so far; none for a dataset that is no database.
  [[nodiscard]] const confinement::SqliteWork* sqlite_work() const { return sqlite_work_.get(); }

 private:
  // Declared before the handle, so that they go after it is closed.
  std::unique_ptr<confinement::ServedFiles> files_;
  std::unique_ptr<confinement::SqliteWork> sqlite_work_;
  std::unique_ptr<void, DatasetCloser> handle_;
  // Where its layers take their reference system from, `file` being the file's name.
  std::unique_ptr<LayerSources> layer_sources_;
};

// A feature fetched from a layer, released with OGR_F_Destroy.
using Feature = std::unique_ptr<void, FeatureDestroyer>;
// A geometry the reader owns (not one borrowed from a feature).
using Geometry = std::unique_ptr<void, GeometryDestroyer>;
// A spatial reference the reader owns, e.g. a clone; released with OSRRelease.
using SpatialRef = std::unique_ptr<void, SpatialRefReleaser>;

// The GDAL drivers a dataset is opened with: vector formats whose files hold their data
// themselves. Drivers whose content names other files, URLs or SQL to run (VRT, the CSV and
// SQLite drivers' views, the network formats) are never used, so that no content can choose what
// is opened.
inline constexpr const char* kSelfContainedVectorDrivers[] = {
    "ESRI Shapefile", "GPKG",         "GeoJSON", "GeoJSONSeq", "ESRIJSON", "TopoJSON",
    "FlatGeobuf",     "MapInfo File", "GPX",     "KML",        nullptr};

// Opens the vector dataset whose main file is `name`, found in `folder` (locate_found_file: a
// link is followed only to a file inside the folder), read-only, with the drivers of
// kSelfContainedVectorDrivers. Its files are opened first (open_dataset_files) and GDAL reads them
// through our file system alone; a GeoPackage is read without SpatiaLite, whose virtual tables
// and functions would read any file a table's definition names. Before GDAL reads anything a
// shapefile's counts are checked (check_shapefile_index) and an SQLite database's wholeness
// (check_whole_sqlite_database); after, its records (check_shapefile_records). A file that no
// used driver opens is the NullPointer error of "GDALOpenEx" with GDAL's message, e.g.
// "`<path>' not recognized as a supported file format." or "<path>: No such file or directory",
// or, where another driver of GDAL's would have read it, "`<path>' would be read by GDAL's driver
// <driver>, which is not used here: only self-contained vector formats are read". A file whose
// content made a driver reach for a file or an address that the libraries refused while it was
// opened (a GeoJSON `crs` that names /elsewhere/init) is refused naming it (refused_access_error:
// "the `crs` of x.geojson names the file /elsewhere/init, which is not read"); so is a GeoJSON
// `crs` that GDAL makes no reference system of (check_crs_members). SQLite's work on a
// GeoPackage is held to bounds set by the file's size (sqlite_work_bounds) from the moment GDAL
// connects to it; one whose opening passes them is refused (UnboundedQuery), as is one whose
// opening SQLite ends for want of memory (MemoryLimit) or for a function or virtual table its SQL
// names and SQLite does not run (UnrunnableQuery).
[[nodiscard]] std::expected<Dataset, kel_geometry::ErrorReport> open_vector_dataset(
    const OpenFolder& folder, const std::string& name);

// The same for the file at `path`, in the folder its path names.
[[nodiscard]] std::expected<Dataset, kel_geometry::ErrorReport> open_vector_dataset(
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
// an id without a feature is none, as before. The layer's reference system is read first
// (layer_reference_system), and one that names a file or an address the switches refuse is
// refused naming its source ("the .prj of x.shp names ..."); so is a feature whose geometry's
// `crs` GDAL reached for, and was refused ("the `crs` of feature 3 of x.geojsons names ..."). A
// read during which SQLite's work passed its bounds, or after it had, is the UnboundedQuery error
// naming the layer's table; a read that failed as SQLite ran out of memory is the MemoryLimit
// error, and one whose statement named what SQLite does not run the UnrunnableQuery error naming
// the table.
[[nodiscard]] std::expected<Feature, kel_geometry::ErrorReport> layer_whole_feature(
    OGRLayerH layer, GIntBig fid, std::string_view file);
[[nodiscard]] std::expected<Feature, kel_geometry::ErrorReport> next_whole_feature(
    OGRLayerH layer, std::string_view file);

// The last component of the path the dataset was opened with, lossily decoded, to name the file
// in errors.
[[nodiscard]] std::string dataset_file_name(const Dataset& dataset);

}  // namespace kel_parsers::gdal_based
