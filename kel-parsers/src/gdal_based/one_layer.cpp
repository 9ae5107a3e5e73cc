// Choosing the one layer of a file that holds features.
#include "kel_parsers/gdal_based/one_layer.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "kel_parsers/gdal_based/gdal_error.hpp"
#include "kel_parsers/lib/utf8.hpp"

namespace kel_parsers::gdal_based {
namespace {

using kel_geometry::ErrorReport;

// GDAL's GPX driver gives every vertex of a route or track again as a point feature of these.
constexpr std::array<std::string_view, 2> kGpxVertexLayers = {"route_points", "track_points"};

// The driver can be null, and building a string view from a null name would be undefined, so the
// pointer is tested first.
bool is_gpx(const Dataset& dataset) {
  GDALDriverH driver = GDALGetDatasetDriver(dataset.get());
  return driver != nullptr && std::string_view(GDALGetDriverShortName(driver)) == "GPX";
}

// Layers without a geometry (a GeoPackage's attribute tables) hold nothing these readers import.
bool may_hold_geometries(OGRLayerH layer, bool gpx) {
  // The names count only for GPX; a layer called "track_points" in another format is still
  // considered. Skipping these layers keeps a track and its repeated vertices from looking like
  // two layers.
  if (gpx && std::ranges::find(kGpxVertexLayers, std::string_view(OGR_L_GetName(layer))) !=
                 kGpxVertexLayers.end()) {
    return false;
  }
  OGRFeatureDefnH definition = OGR_L_GetLayerDefn(layer);
  return definition != nullptr && OGR_FD_GetGeomFieldCount(definition) > 0;
}

// Leaves the layer's reading position after the first record, so later readers must reset it. A
// first record that cannot be read is an error, not an empty layer.
std::expected<bool, ErrorReport> holds_a_feature(OGRLayerH layer, std::string_view file) {
  OGR_L_ResetReading(layer);
  auto first = next_whole_feature(layer, file);
  if (!first) return std::unexpected(std::move(first.error()));
  return *first != nullptr;
}

}  // namespace

std::expected<OGRLayerH, ErrorReport> layer_with_features(const Dataset& dataset,
                                                          std::string_view file,
                                                          std::string_view format) {
  const int count = GDALDatasetGetLayerCount(dataset.get());
  if (count <= 0) return nullptr;
  OGRLayerH first = GDALDatasetGetLayer(dataset.get(), 0);
  // A single layer is returned unchecked: it may be empty or have no geometries.
  if (count == 1) return first;
  const bool gpx = is_gpx(dataset);
  std::vector<OGRLayerH> holding;
  for (int index = 0; index < count; ++index) {
    OGRLayerH layer = GDALDatasetGetLayer(dataset.get(), index);
    // Passed-over layers are never read, so a broken record in one of them cannot fail the choice.
    if (layer == nullptr || !may_hold_geometries(layer, gpx)) continue;
    auto holds = holds_a_feature(layer, file);
    if (!holds) return std::unexpected(std::move(holds.error()));
    if (*holds) holding.push_back(layer);
  }
  // With no features anywhere the first layer is returned, so the caller meets an empty layer
  // rather than null.
  if (holding.empty()) return first;
  if (holding.size() == 1) return holding.front();
  std::vector<std::string> names;
  names.reserve(holding.size());
  for (OGRLayerH layer : holding) names.push_back(utf8_lossy(OGR_L_GetName(layer)));
  // Two or more candidates are refused with their names rather than one being picked silently.
  return std::unexpected(ErrorReport::wrap(GdalError{
      gdal_errors::SeveralLayers{utf8_lossy(file), std::move(names), std::string(format)}}));
}

std::expected<OGRLayerH, ErrorReport> required_layer_with_features(const Dataset& dataset,
                                                                   std::string_view file,
                                                                   std::string_view format,
                                                                   std::source_location where) {
  auto layer = layer_with_features(dataset, file, format);
  // Only a null layer becomes this error; an error from the choice itself is returned unchanged.
  if (layer && *layer == nullptr) {
    return std::unexpected(ErrorReport::message("Empty GDAL dataset.", where));
  }
  return layer;
}

}  // namespace kel_parsers::gdal_based
