// The shapefile reader's header listing and single-feature import.
#include "kel_parsers/gdal_based/shapefile.hpp"

#include <fmt/format.h>

#include "kel_parsers/gdal_based/error_handler.hpp"
#include "kel_parsers/gdal_based/feature_geometry.hpp"
#include "kel_parsers/gdal_based/handles.hpp"
#include "kel_parsers/gdal_based/spatial_reference.hpp"
#include "reader_trace.hpp"

namespace kel_parsers::gdal_based::shapefile {

namespace {
using Headers = std::expected<std::vector<FileHeader>, kel_geometry::ErrorReport>;

Headers list_headers(const std::filesystem::path& folder, const std::string& file_name,
                     const GdalHeaderOptions& options) {
  if (options.kind != GdalGeometryKind::PointSet && options.kind != GdalGeometryKind::MultiLine) {
    kel_helper::tracing::event(kel_helper::tracing::Level::debug, reader_trace_target,
                               "Unknown file type: {}", name_of(options.kind));
    return {};
  }
  auto dataset = open_dataset(folder / file_name);
  if (!dataset) return std::unexpected(std::move(dataset.error()));
  const SpatialRef srs = identified_dataset_srs(*dataset);
  const std::string stem = file_stem_lossy(file_name);
  if (GDALDatasetGetLayerCount(dataset->get()) <= 0) return {};
  OGRLayerH layer = GDALDatasetGetLayer(dataset->get(), 0);
  if (layer == nullptr) return {};
  return list_features_in_layer(layer, options, stem, srs.get());
}

std::expected<void, kel_geometry::ErrorReport> import(
    const std::filesystem::path& folder, const std::string& file_name,
    const std::optional<ReaderImportOptions>& options, const CollectionOpener& open) {
  set_gdal_error_handler();
  auto dataset = open_dataset(folder / file_name);
  if (!dataset) return std::unexpected(std::move(dataset.error()));
  OGRLayerH layer = GDALDatasetGetLayer(dataset->get(), 0);
  if (layer == nullptr) {
    return std::unexpected(kel_geometry::ErrorReport::message("Empty GDAL dataset."));
  }
  if (options && options->feature_name) {
    Feature feature = read_features_of_layer(layer, *options->feature_name,
                                             file_stem_lossy(file_name), options->name_attribute);
    if (!feature) {
      return std::unexpected(kel_geometry::ErrorReport::message(
          fmt::format("Desired feature not found in Shapefile ({})", file_name)));
    }
    return import_single_feature(feature.get(), *options->feature_name, options, open);
  }
  // The first record in reading order: record 0 unless it is marked deleted.
  OGR_L_ResetReading(layer);
  Feature feature = next_feature(layer);
  if (!feature) {
    return std::unexpected(kel_geometry::ErrorReport::message("Empty shapefile layer."));
  }
  return import_single_feature(feature.get(), OGR_L_GetName(layer), options, open);
}
}  // namespace

std::expected<std::vector<FileHeader>, kel_geometry::ErrorReport> parse_header(
    const std::filesystem::path& folder, const std::string& file_name,
    const GdalHeaderOptions& options) {
  set_gdal_error_handler();
  return traced_reader_call("parse_header", file_name,
                            [&] { return list_headers(folder, file_name, options); });
}

std::expected<void, kel_geometry::ErrorReport> import_shapefile(
    const std::filesystem::path& folder, const std::string& file_name,
    const std::optional<ReaderImportOptions>& options, const CollectionOpener& open) {
  return traced_reader_call("parse_file", file_name,
                            [&] { return import(folder, file_name, options, open); });
}

}  // namespace kel_parsers::gdal_based::shapefile
