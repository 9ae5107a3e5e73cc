// The shapefile reader's header listing and single-feature import.
#include "kel_parsers/gdal_based/shapefile.hpp"

#include <fmt/format.h>

#include "kel_parsers/gdal_based/feature_geometry.hpp"
#include "kel_parsers/gdal_based/feature_kinds.hpp"
#include "kel_parsers/gdal_based/handles.hpp"
#include "kel_parsers/gdal_based/one_layer.hpp"
#include "kel_parsers/gdal_based/prj_srs_cache.hpp"
#include "kel_parsers/gdal_based/spatial_reference.hpp"
#include "kel_parsers/gdal_based/thread_config.hpp"
#include "reader_trace.hpp"

namespace kel_parsers::gdal_based::shapefile {

namespace {
using Headers = std::expected<std::vector<FileHeader>, kel_geometry::ErrorReport>;

// `open` opens the dataset of `file_name`.
template <typename Open>
Headers list_headers(const std::string& file_name, const GdalHeaderOptions& options,
                     const Open& open) {
  // The kind is checked before `open` is called, so a request for another kind gets an empty list
  // without a dataset being opened.
  if (options.kind != GdalGeometryKind::PointSet && options.kind != GdalGeometryKind::MultiLine) {
    kel_helper::tracing::event(kel_helper::tracing::Level::debug, reader_trace_target,
                               "Unknown file type: {}", name_of(options.kind));
    return {};
  }
  auto dataset = open();
  if (!dataset) return std::unexpected(std::move(dataset.error()));
  // Without a .prj text there is no key for the cache: `known` stays empty and nothing is stored
  // at the end.
  const std::optional<std::string> prj = shapefile_prj_text(*dataset);
  const std::optional<PrjSrsCache::Described> known =
      prj ? prj_srs_cache().find(*prj) : std::nullopt;
  // GDAL matches a .prj against PROJ's database when the layer's reference is first asked for;
  // for a text already described that lookup would only be thrown away.
  std::optional<ThreadConfigOption> no_matching;
  // Held in a variable of the whole function, not of this block, so that it is still alive when
  // the layer is first asked for its reference.
  if (known) no_matching.emplace("USE_OSR_FIND_MATCHES", "NO");
  // Owned here because of_layer is handed only the raw pointer; being declared before `srs`, it
  // also outlives it.
  const SpatialRef dataset_srs = known ? nullptr : identified_dataset_srs(*dataset);
  const std::string stem = file_stem_lossy(file_name);
  auto chosen = layer_with_features(*dataset, file_name, kShapefileFormat);
  if (!chosen) return std::unexpected(std::move(chosen.error()));
  OGRLayerH layer = *chosen;
  // No layer and no error means there is nothing to list, so the result is an empty list.
  if (layer == nullptr) return {};
  if (known) {
    HeaderSrsSource srs = HeaderSrsSource::known(*known);
    return list_layer_headers(layer, file_name, options, stem, srs);
  }
  HeaderSrsSource srs = HeaderSrsSource::of_layer(layer, file_name, dataset_srs.get());
  auto headers = list_layer_headers(layer, file_name, options, stem, srs);
  // A shapefile's reference comes from its .prj text alone, so the text stands for it.
  if (headers && prj) {
    // When the listing failed or no description came back, the cache is left as it was.
    if (auto described = srs.get()) prj_srs_cache().store(*prj, *described);
  }
  return headers;
}

// Hands one feature to import_single_feature: the one the options name, or else the first that is
// read. `open` is only passed on at that last step, so an error in the file, the layer or the
// search returns before any collection is asked for.
std::expected<void, kel_geometry::ErrorReport> import(
    const std::filesystem::path& folder, const std::string& file_name,
    const std::optional<ReaderImportOptions>& options, const CollectionOpener& open) {
  auto dataset = open_vector_dataset(folder / file_name);
  if (!dataset) return std::unexpected(std::move(dataset.error()));
  auto layer = required_layer_with_features(*dataset, file_name, kShapefileFormat);
  if (!layer) return std::unexpected(std::move(layer.error()));
  // As the listing refuses them.
  if (auto kinds = refuse_kindless_features(*layer, file_name); !kinds) return kinds;
  if (options && options->feature_name) {
    auto feature = read_features_of_layer(*layer, file_name, *options->feature_name,
                                          file_stem_lossy(file_name), options->name_attribute);
    if (!feature) return std::unexpected(std::move(feature.error()));
    // There are two levels of result: a failed outer one is a read error, while an empty inner one
    // means the layer was read and no feature had the name.
    if (!*feature) {
      return std::unexpected(kel_geometry::ErrorReport::message(
          fmt::format("Desired feature not found in Shapefile ({})", file_name)));
    }
    return import_single_feature(feature->get(), *options->feature_name, options, open);
  }
  // The first record in reading order: record 0 unless it is marked deleted.
  OGR_L_ResetReading(*layer);
  auto feature = next_whole_feature(*layer, file_name);
  if (!feature) return std::unexpected(std::move(feature.error()));
  if (!*feature) {
    return std::unexpected(kel_geometry::ErrorReport::message("Empty shapefile layer."));
  }
  // Without a requested name the layer's name stands in for the feature's. Options that lack a
  // feature name also end up here and are still passed on.
  return import_single_feature(feature->get(), OGR_L_GetName(*layer), options, open);
}
}  // namespace

// Lists by path. The opener runs only when list_headers asks for it, so a refused kind opens
// nothing.
std::expected<std::vector<FileHeader>, kel_geometry::ErrorReport> parse_header(
    const std::filesystem::path& folder, const std::string& file_name,
    const GdalHeaderOptions& options) {
  return traced_gdal_call("parse_header", file_name, [&] {
    return list_headers(file_name, options,
                        [&] { return open_vector_dataset(folder / file_name); });
  });
}

// The same listing for a folder that is already open. It differs from parse_header only in the
// opener it hands to list_headers, and it uses the same trace label.
std::expected<std::vector<FileHeader>, kel_geometry::ErrorReport> parse_header_in(
    const OpenFolder& folder, const std::string& file_name, const GdalHeaderOptions& options) {
  return traced_gdal_call("parse_header", file_name, [&] {
    return list_headers(file_name, options, [&] { return open_vector_dataset(folder, file_name); });
  });
}

// Uses the label "parse_file", as the collection reader's import does, so the label alone does not
// tell the two readers apart.
std::expected<void, kel_geometry::ErrorReport> import_shapefile(
    const std::filesystem::path& folder, const std::string& file_name,
    const std::optional<ReaderImportOptions>& options, const CollectionOpener& open) {
  return traced_gdal_call("parse_file", file_name,
                          [&] { return import(folder, file_name, options, open); });
}

}  // namespace kel_parsers::gdal_based::shapefile
