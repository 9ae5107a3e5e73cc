// The GeoPackage reader's header listing over every layer and its single-feature import.
#include "kel_parsers/gdal_based/geopackage.hpp"

#include <fmt/format.h>

#include "kel_parsers/gdal_based/error_handler.hpp"
#include "kel_parsers/gdal_based/feature_geometry.hpp"
#include "kel_parsers/gdal_based/feature_kinds.hpp"
#include "kel_parsers/gdal_based/gdal_error.hpp"
#include "kel_parsers/gdal_based/handles.hpp"
#include "kel_parsers/gdal_based/spatial_reference.hpp"
#include "reader_trace.hpp"

namespace kel_parsers::gdal_based::geopackage {

namespace {
// Lists the features of a GeoPackage as headers and imports a single one of them through GDAL. The
// listing gathers headers from layer after layer, while the import looks a feature up by name
// across the layers or, without a name, by id in the first layer. import_from and list_headers_of
// take a dataset that is already open; the functions around them open it from a folder and file
// name. Layers belong to the dataset, so it has to stay open until the work on them is done.
// import_named dereferences the options unchecked and relies on import_from having seen a name in
// them.
std::expected<void, kel_geometry::ErrorReport> import_named(
    const Dataset& dataset, const std::string& file_name, const std::string& feature_name,
    const std::optional<ReaderImportOptions>& options, const CollectionOpener& open) {
  const std::string stem = file_stem_lossy(file_name);
  const int layer_count = GDALDatasetGetLayerCount(dataset.get());
  for (int index = 0; index < layer_count; ++index) {
    auto layer = dataset_layer(dataset, index);
    if (!layer) return std::unexpected(std::move(layer.error()));
    // As the listing refuses them; the layers after the one the feature is found in are not read.
    if (auto kinds = refuse_kindless_features(*layer, file_name); !kinds) return kinds;
    auto feature =
        read_features_of_layer(*layer, file_name, feature_name, stem, options->name_attribute);
    if (!feature) return std::unexpected(std::move(feature.error()));
    // An empty result means this layer has no such feature, and the search goes on. The first
    // match ends it, so a name found in two layers gives the feature of the earlier one.
    if (*feature) return import_single_feature(feature->get(), feature_name, options, open);
  }
  // Also reached when the dataset has no layers at all.
  return std::unexpected(kel_geometry::ErrorReport::message(
      fmt::format("Desired GDAL feature not found in file ({}).", file_name)));
}

std::expected<void, kel_geometry::ErrorReport> import(
    const std::filesystem::path& folder, const std::string& file_name,
    const std::optional<ReaderImportOptions>& options, const CollectionOpener& open) {
  auto dataset = open_vector_dataset(folder / file_name);
  if (!dataset) return std::unexpected(std::move(dataset.error()));
  return import_from(*dataset, file_name, options, open);
}
}  // namespace

std::expected<void, kel_geometry::ErrorReport> import_from(
    const Dataset& dataset, const std::string& file_name,
    const std::optional<ReaderImportOptions>& options, const CollectionOpener& open) {
  // Options without a feature name take the same path as no options.
  if (options && options->feature_name) {
    return import_named(dataset, file_name, *options->feature_name, options, open);
  }
  auto layer = required_layer(dataset, 0);
  if (!layer) return std::unexpected(std::move(layer.error()));
  // Checked before the feature is fetched, so this refusal comes ahead of the error for a missing
  // feature.
  if (auto kinds = refuse_kindless_features(*layer, file_name); !kinds) return kinds;
  // Without a name the feature is the one whose id is 0, not the first in reading order; a
  // layer whose ids start at 1, as GeoPackages number them, has none.
  auto feature = layer_whole_feature(*layer, 0, file_name);
  if (!feature) return std::unexpected(std::move(feature.error()));
  // A missing id comes back as an empty feature rather than an error, so it has to be tested apart
  // from the failure above, before the handle is used.
  if (!*feature) {
    return std::unexpected(kel_geometry::ErrorReport::message("Empty geopackage layer."));
  }
  // With no feature name given, the layer's name stands in for it.
  return import_single_feature(feature->get(), OGR_L_GetName(*layer), options, open);
}

std::expected<std::vector<FileHeader>, kel_geometry::ErrorReport> parse_geopackage_header(
    const std::filesystem::path& folder, const std::string& file_name,
    const GdalHeaderOptions& options) {
  set_gdal_error_handler();
  // Decided before the file is opened: any other kind gets an empty list, not an error, even where
  // the file could not be read.
  if (options.kind != GdalGeometryKind::PointSet && options.kind != GdalGeometryKind::MultiLine) {
    return {};
  }
  auto dataset = open_vector_dataset(folder / file_name);
  if (!dataset) return std::unexpected(std::move(dataset.error()));
  return list_headers_of(*dataset, file_name, options);
}

std::expected<std::vector<FileHeader>, kel_geometry::ErrorReport> list_headers_of(
    const Dataset& dataset, const std::string& file_name, const GdalHeaderOptions& options) {
  // One reference system, taken from the dataset, serves every layer. It is owned here and lent to
  // each listing as a raw handle, so it must live until the loop ends.
  const SpatialRef srs = identified_dataset_srs(dataset);
  const std::string stem = file_stem_lossy(file_name);
  std::vector<FileHeader> headers;
  const int layer_count = GDALDatasetGetLayerCount(dataset.get());
  for (int index = 0; index < layer_count; ++index) {
    OGRLayerH layer = GDALDatasetGetLayer(dataset.get(), index);
    // A null layer ends the listing and keeps the headers gathered so far, whereas import_named
    // returns an error for it.
    if (layer == nullptr) break;
    auto listed = list_features_in_layer(layer, file_name, options, stem, srs.get());
    // A failure in one layer discards the headers of the layers before it.
    if (!listed) return std::unexpected(std::move(listed.error()));
    std::move(listed->begin(), listed->end(), std::back_inserter(headers));
  }
  return headers;
}

std::expected<void, kel_geometry::ErrorReport> import_geopackage(
    const std::filesystem::path& folder, const std::string& file_name,
    const std::optional<ReaderImportOptions>& options, const CollectionOpener& open) {
  // Opening the dataset happens inside the traced call too, so its errors come back the same way
  // as those of the import.
  return traced_gdal_call("parse_file", file_name,
                          [&] { return import(folder, file_name, options, open); });
}

}  // namespace kel_parsers::gdal_based::geopackage
