// The shapefile collection reader: layer header and one part per feature of the wanted kind.
#include "kel_parsers/gdal_based/shapefile_collection.hpp"

#include <fmt/format.h>

#include "kel_parsers/gdal_based/feature_geometry.hpp"
#include "kel_parsers/gdal_based/feature_kinds.hpp"
#include "kel_parsers/gdal_based/handles.hpp"
#include "kel_parsers/gdal_based/one_layer.hpp"
#include "kel_parsers/gdal_based/reference_system_sources.hpp"
#include "kel_parsers/gdal_based/spatial_reference.hpp"
#include "reader_trace.hpp"

namespace kel_parsers::gdal_based::shapefile_collection {

namespace {
using kel_geometry::ErrorReport;
// Turns the features of one kind in a shapefile layer into the parts of a single geometry
// collection, and lists such a layer under one header. The listing scans the whole layer for the
// wanted kind before it works out a reference system. The import opens the dataset, then the
// collection, then the layer, and adds one part per matching feature while summing what
// fill_line_geometry counts. Both read through next_whole_feature, and a record that fails there
// ends either of them.
constexpr std::string_view subfeature_kind = "shp-subfeature";

// These are the kinds add_feature_part can create a part for; a kind added here needs a branch
// there too, or its import ends in that function's error.
bool leads_to_parts(GdalGeometryKind kind) {
  return kind == GdalGeometryKind::PointSet || kind == GdalGeometryKind::MultiLine;
}

// Whether the layer holds a feature of the kind; a record GDAL cannot read whole is an error, as
// is a feature of no kind (kindless_feature_refusal), which the import refuses.
std::expected<bool, ErrorReport> has_feature_of_kind(OGRLayerH layer, std::string_view file,
                                                     GdalGeometryKind kind) {
  // Starts at the first record, wherever an earlier read of the layer left its position.
  OGR_L_ResetReading(layer);
  bool found = false;
  for (;;) {
    auto feature = next_whole_feature(layer, file);
    if (!feature) return std::unexpected(std::move(feature.error()));
    // The answer is given at the end of the layer, not at the first match, so that an unreadable
    // record or a kindless feature behind the match still fails the listing.
    if (!*feature) return found;
    const GdalGeometryKind read = imported_kind_of(feature->get());
    kel_helper::tracing::event(kel_helper::tracing::Level::debug, reader_trace_target,
                               "Layer geometry type: {}", name_of(read));
    found = found || read == kind;
    if (auto refused = kindless_feature_refusal(feature->get(), file)) {
      return std::unexpected(std::move(*refused));
    }
  }
}

std::expected<std::vector<FileHeader>, kel_geometry::ErrorReport> describe_layer(
    const std::filesystem::path& folder, const std::string& file_name,
    const GdalHeaderOptions& options) {
  // Answered before the file is opened, so an unsupported kind gives an empty list even for a file
  // that could not be read.
  if (!leads_to_parts(options.kind)) {
    kel_helper::tracing::event(kel_helper::tracing::Level::debug, reader_trace_target,
                               "Unsupported geometry type: {}", name_of(options.kind));
    return {};
  }
  auto dataset = open_vector_dataset(folder / file_name);
  if (!dataset) return std::unexpected(std::move(dataset.error()));
  auto chosen = layer_with_features(*dataset, file_name, kShapefileCollectionFormat);
  if (!chosen) return std::unexpected(std::move(chosen.error()));
  OGRLayerH layer = *chosen;
  if (layer == nullptr) return {};
  auto found = has_feature_of_kind(layer, file_name, options.kind);
  if (!found) return std::unexpected(std::move(found.error()));
  // A layer without a feature of the kind is not an error; it just has no header to offer for that
  // kind.
  if (!*found) return {};

  auto layer_srs = layer_reference_system(layer, file_name);
  if (!layer_srs) return std::unexpected(std::move(layer_srs.error()));
  // The layer's own reference goes first, and the dataset's is used only when the layer has none.
  // identified_copy works on a clone, so the chosen handle itself is not altered.
  const SpatialRef srs =
      identified_copy(*layer_srs != nullptr ? *layer_srs : GDALGetSpatialRef(dataset->get()));
  FileHeader header;
  header.name = file_stem_lossy(file_name);
  header.geometry_kind = options.kind;
  // A reference that cannot be identified comes back null, and the header then keeps its default
  // srs; only a failing description is an error.
  if (srs) {
    auto description = describe_spatial_ref(srs.get());
    if (!description) return std::unexpected(std::move(description.error()));
    header.srs = std::move(*description);
  }
  return std::vector<FileHeader>{std::move(header)};
}

// Adds one feature as a part: its attributes with the subfeature kind appended, then its geometry.
// Nothing here removes a part once it is created, so the caller has to end the import when this
// fails. `total` grows only after the geometry went in.
std::expected<void, kel_geometry::ErrorReport> add_feature_part(
    OGRFeatureH feature, GdalGeometryKind kind, kel_geometry::GeometryCollection& collection,
    std::uint64_t& total) {
  auto attributes = feature_attributes(feature);
  if (!attributes) return std::unexpected(std::move(attributes.error()));
  attributes->emplace_back(kel_geometry::AttributeKey::subfeature_kind(),
                           std::string(subfeature_kind));
  std::expected<void, kel_geometry::ErrorReport> created;
  if (kind == GdalGeometryKind::PointSet) {
    created = collection.create_pointset(std::move(*attributes));
  } else if (kind == GdalGeometryKind::MultiLine) {
    created = collection.create_multi_line(std::move(*attributes));
  } else {
    return std::unexpected(ErrorReport::message(fmt::format(
        "The geopackage can only be converted to Pointset, Lineset. Current FC type: {}",
        name_of(kind))));
  }
  if (!created) return created;
  auto count = fill_line_geometry(OGR_F_GetGeometryRef(feature), collection, kind, 0);
  if (!count) return std::unexpected(std::move(count.error()));
  // Summed over all parts, so a feature that yields 0 is accepted as long as another yields some:
  // counts of 0, 5 and 3 leave 8.
  total += *count;
  return {};
}

std::expected<void, kel_geometry::ErrorReport> import(
    const std::filesystem::path& folder, const std::string& file_name,
    const std::optional<ReaderImportOptions>& options, const CollectionOpener& open) {
  // Options are required here, unlike in the single-feature reader, because their geometry_kind
  // decides which features are taken.
  if (!options) {
    return std::unexpected(
        ErrorReport::message("Shapefile Collection parser needs options but none were provided."));
  }
  // The kind is not checked up front: one that leads to no parts fails in add_feature_part at the
  // first matching feature, or at the zero total when none matches.
  const GdalGeometryKind wanted = options->geometry_kind;
  auto dataset = open_vector_dataset(folder / file_name);
  if (!dataset) return std::unexpected(std::move(dataset.error()));
  kel_geometry::GeometryDescription description;
  description.description_name = file_stem_lossy(file_name);
  // Opened before the layer is looked up, so errors about the layer or its records arise with the
  // collection already open.
  auto collection = open(description, {});
  if (!collection) return std::unexpected(std::move(collection.error()));
  auto layer = required_layer_with_features(*dataset, file_name, kShapefileCollectionFormat);
  if (!layer) return std::unexpected(std::move(layer.error()));

  // One pass in reading order: each feature is taken as it is read, so feature ids with gaps
  // (records marked deleted) lose nothing. A record that cannot be
  // read whole ends the import: a collection without it would look complete.
  std::uint64_t total = 0;
  OGR_L_ResetReading(*layer);
  for (;;) {
    auto feature = next_whole_feature(*layer, file_name);
    if (!feature) return std::unexpected(std::move(feature.error()));
    if (!*feature) break;
    // Features of another kind are passed over, so in a mixed layer a MultiLine import skips the
    // point sets. Only those that kindless_feature_refusal objects to end the import.
    if (imported_kind_of(feature->get()) != wanted) {
      if (auto refused = kindless_feature_refusal(feature->get(), file_name)) {
        return std::unexpected(std::move(*refused));
      }
      continue;
    }
    auto added = add_feature_part(feature->get(), wanted, **collection, total);
    if (!added) return added;
  }
  // The total is still 0 when no feature matched, and also when the matching ones were all empty;
  // either way the import fails instead of reporting an empty collection as a success.
  if (total == 0) {
    return std::unexpected(
        ErrorReport::message("GDAL file contains no compatible points. Cannot upload."));
  }
  return {};
}
}  // namespace

// Yields at most one header, which speaks for the layer as a whole however many matching features
// it holds.
std::expected<std::vector<FileHeader>, kel_geometry::ErrorReport> parse_header(
    const std::filesystem::path& folder, const std::string& file_name,
    const GdalHeaderOptions& options) {
  return traced_gdal_call("parse_header", file_name,
                          [&] { return describe_layer(folder, file_name, options); });
}

// Calls `open` at most once, after the options and the dataset have passed, so a file that cannot
// be opened leaves no collection behind.
std::expected<void, kel_geometry::ErrorReport> import_shapefile_collection(
    const std::filesystem::path& folder, const std::string& file_name,
    const std::optional<ReaderImportOptions>& options, const CollectionOpener& open) {
  return traced_gdal_call("parse_file", file_name,
                          [&] { return import(folder, file_name, options, open); });
}

}  // namespace kel_parsers::gdal_based::shapefile_collection
