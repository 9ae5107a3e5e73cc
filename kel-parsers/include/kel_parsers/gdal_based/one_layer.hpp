// The layer that a reader reading one layer takes from a file of several.
//
// Any self-contained vector file may be chosen under the shapefile formats, and a KML, GPX or
// GeoPackage file can hold several layers. Taking layer 0 alone would drop the others without a
// word, and a GPX file's first layer (its waypoints) is often empty while its tracks are not.
#pragma once

#include <expected>
#include <source_location>
#include <string_view>

#include "kel_geometry/error.hpp"
#include "kel_parsers/gdal_based/handles.hpp"

namespace kel_parsers::gdal_based {

// The names the one-layer readers give their format in the refusal.
inline constexpr std::string_view kShapefileFormat = "shapefile";
inline constexpr std::string_view kShapefileCollectionFormat = "shapefile collection";
inline constexpr std::string_view kMergedShapefileFormat = "merged shapefile";

// The layer of `dataset` that holds features: the only layer of a one-layer file; in a file of
// several, the one layer with a geometry that holds a feature, or layer 0 when none does.
// A GPX file's route_points and track_points layers repeat the points of its routes and tracks
// and are not counted. Null for a dataset without layers. Where several layers hold features,
// fails with the SeveralLayers error naming `file` (the file's name), those layers and `format`;
// a layer whose first feature GDAL cannot read whole fails with that error (UnreadableFeature).
[[nodiscard]] std::expected<OGRLayerH, kel_geometry::ErrorReport> layer_with_features(
    const Dataset& dataset, std::string_view file, std::string_view format);

// The same for an import, which needs a layer: a dataset without one is "Empty GDAL dataset.".
[[nodiscard]] std::expected<OGRLayerH, kel_geometry::ErrorReport> required_layer_with_features(
    const Dataset& dataset, std::string_view file, std::string_view format,
    std::source_location where = std::source_location::current());

}  // namespace kel_parsers::gdal_based
