// Opening datasets and fetching layers and features into their owners.
#include "kel_parsers/gdal_based/handles.hpp"

#include <cpl_error.h>

#include <mutex>

#include "kel_parsers/gdal_based/dataset_files.hpp"
#include "kel_parsers/gdal_based/gdal_error.hpp"
#include "kel_parsers/gdal_based/sqlite_pages.hpp"
#include "kel_parsers/lib/ascii_case.hpp"
#include "kel_parsers/lib/utf8.hpp"

namespace kel_parsers::gdal_based {

void register_gdal_drivers() {
  static std::once_flag registered;
  std::call_once(registered, [] { GDALAllRegister(); });
}

namespace {
// A shapefile asked of its own driver alone, quietly: none of the drivers GDAL registers before it
// takes a file with a shapefile's header, so the dataset is the one a search of all drivers finds,
// without first letting each raster driver look at the file and for its side files. A file the
// shapefile driver refuses is left to that search, which gives the error as before.
Dataset open_as_shapefile(const std::filesystem::path& path) {
  static const char* const kShapefileOnly[] = {"ESRI Shapefile", nullptr};
  CPLPushErrorHandler(CPLQuietErrorHandler);
  Dataset dataset(GDALOpenEx(path.c_str(), GDAL_OF_VECTOR, kShapefileOnly, nullptr, nullptr));
  CPLPopErrorHandler();
  if (!dataset) CPLErrorReset();
  return dataset;
}

std::expected<Dataset, kel_geometry::ErrorReport> open_read_only(
    const std::filesystem::path& chosen, unsigned int kinds) {
  auto checked = check_dataset_files(chosen);
  if (!checked) return std::unexpected(std::move(checked.error()));
  const std::filesystem::path& path = *checked;
  register_gdal_drivers();
  if (equals_ascii_no_case(path.extension().string(), ".shp")) {
    if (Dataset dataset = open_as_shapefile(path)) return dataset;
  } else if (auto whole = check_whole_sqlite_pages(path, utf8_lossy(path.filename().string()));
             !whole) {
    return std::unexpected(std::move(whole.error()));
  }
  // Verbose errors make GDAL say why a path cannot be opened (missing, not a recognised format),
  // which is the message the user reads.
  Dataset dataset(
      GDALOpenEx(path.c_str(), kinds | GDAL_OF_VERBOSE_ERROR, nullptr, nullptr, nullptr));
  if (!dataset) return std::unexpected(null_pointer_error("GDALOpenEx"));
  return dataset;
}
}  // namespace

std::expected<Dataset, kel_geometry::ErrorReport> open_dataset(const std::filesystem::path& path) {
  return open_read_only(path, 0);
}

std::expected<Dataset, kel_geometry::ErrorReport> open_vector_dataset(
    const std::filesystem::path& path) {
  return open_read_only(path, GDAL_OF_VECTOR);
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
