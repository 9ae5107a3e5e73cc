// Opening datasets and fetching layers and features into their owners.
#include "kel_parsers/gdal_based/handles.hpp"

#include <cpl_error.h>

#include <mutex>

#include "kel_parsers/gdal_based/dataset_files.hpp"
#include "kel_parsers/gdal_based/gdal_error.hpp"
#include "kel_parsers/gdal_based/network_file_systems.hpp"
#include "kel_parsers/gdal_based/shapefile_records.hpp"
#include "kel_parsers/gdal_based/sqlite_pages.hpp"
#include "kel_parsers/gdal_based/thread_config.hpp"
#include "kel_parsers/lib/utf8.hpp"

namespace kel_parsers::gdal_based {

void register_gdal_drivers() {
  static std::once_flag registered;
  std::call_once(registered, [] {
    switch_off_network_file_systems();
    GDALAllRegister();
  });
}

namespace {
// Each format is asked of its own driver only. Were GDAL to search all its drivers for a file
// its format's driver refuses, the file's content would choose one: an OGR VRT under a
// shapefile's name would open any path or URL it names.
constexpr const char* kShapefileDriver[] = {"ESRI Shapefile", nullptr};
constexpr const char* kGeoPackageDriver[] = {"GPKG", nullptr};

std::expected<Dataset, kel_geometry::ErrorReport> open_with(const std::filesystem::path& path,
                                                            const char* const* only_driver) {
  register_gdal_drivers();
  // Verbose errors make GDAL say why a path cannot be opened (missing, not of the driver's
  // format), which is the message the user reads.
  Dataset dataset(GDALOpenEx(path.c_str(), GDAL_OF_VERBOSE_ERROR, only_driver, nullptr, nullptr));
  if (!dataset) return std::unexpected(open_refusal(path));
  return dataset;
}
}  // namespace

std::expected<Dataset, kel_geometry::ErrorReport> open_shapefile(
    const std::filesystem::path& chosen) {
  auto checked = check_dataset_files(chosen);
  if (!checked) return std::unexpected(std::move(checked.error()));
  const std::filesystem::path& path = *checked;
  auto dataset = open_with(path, kShapefileDriver);
  if (!dataset) return dataset;
  if (OGRLayerH layer = GDALDatasetGetLayer(dataset->get(), 0); layer != nullptr) {
    if (auto records = check_shapefile_records(path, layer); !records) {
      return std::unexpected(std::move(records.error()));
    }
  }
  return dataset;
}

std::expected<Dataset, kel_geometry::ErrorReport> open_geopackage(
    const std::filesystem::path& chosen) {
  auto checked = check_dataset_files(chosen);
  if (!checked) return std::unexpected(std::move(checked.error()));
  const std::filesystem::path& path = *checked;
  if (auto whole = check_whole_sqlite_pages(path, utf8_lossy(path.filename().string())); !whole) {
    return std::unexpected(std::move(whole.error()));
  }
  // GDAL loads SpatiaLite into the database's connection when it opens it, and with it virtual
  // table modules (VirtualShape, VirtualText, ...) that read whatever file a table's stored
  // definition names, outside the folder too. A GeoPackage needs none of them.
  const ThreadConfigOption no_spatialite("SPATIALITE_LOAD", "NO");
  return open_with(path, kGeoPackageDriver);
}

std::expected<OGRLayerH, kel_geometry::ErrorReport> dataset_layer(const Dataset& dataset,
                                                                  int index) {
  OGRLayerH layer = GDALDatasetGetLayer(dataset.get(), index);
  if (layer == nullptr) return std::unexpected(null_pointer_error("OGR_DS_GetLayer"));
  return layer;
}

std::expected<OGRLayerH, kel_geometry::ErrorReport> required_layer(const Dataset& dataset,
                                                                   int index,
                                                                   std::source_location where) {
  OGRLayerH layer = GDALDatasetGetLayer(dataset.get(), index);
  if (layer == nullptr) {
    return std::unexpected(kel_geometry::ErrorReport::message("Empty GDAL dataset.", where));
  }
  return layer;
}

Feature layer_feature(OGRLayerH layer, GIntBig fid) {
  return Feature(OGR_L_GetFeature(layer, fid));
}

Feature next_feature(OGRLayerH layer) {
  return Feature(OGR_L_GetNextFeature(layer));
}

namespace {
std::expected<Feature, kel_geometry::ErrorReport> whole(Feature feature,
                                                        const ReadFailureWatch& watch,
                                                        std::string_view file) {
  auto failure = watch.failure();
  if (!failure) return feature;
  CPLErrorReset();
  std::optional<std::int64_t> id;
  if (feature) id = OGR_F_GetFID(feature.get());
  return std::unexpected(kel_geometry::ErrorReport::wrap(
      GdalError{gdal_errors::UnreadableFeature{std::string(file), id, std::move(*failure)}}));
}
}  // namespace

std::expected<Feature, kel_geometry::ErrorReport> layer_whole_feature(OGRLayerH layer, GIntBig fid,
                                                                      std::string_view file) {
  const ReadFailureWatch watch;
  Feature feature = layer_feature(layer, fid);
  // No feature is the caller's case to tell (an id out of range or marked deleted), although
  // GDAL reports it as a failure too.
  if (!feature) return feature;
  return whole(std::move(feature), watch, file);
}

std::expected<Feature, kel_geometry::ErrorReport> next_whole_feature(OGRLayerH layer,
                                                                     std::string_view file) {
  const ReadFailureWatch watch;
  return whole(next_feature(layer), watch, file);
}

std::string dataset_file_name(const Dataset& dataset) {
  const char* description = GDALGetDescription(dataset.get());
  if (description == nullptr) return {};
  return utf8_lossy(std::filesystem::path(description).filename().string());
}

}  // namespace kel_parsers::gdal_based
