// The kind each feature of a file is imported as, and the features no format imports.
//
// Every format lists and imports the features of one kind at a time: a feature of another kind is
// listed when that kind is asked for. A feature whose geometry is of no kind would be listed for
// none and so dropped from every import without a word; it is refused by name instead, in the
// listing and the import alike. A geometry collection whose members are all of one kind, at any
// depth, is of that kind, and is imported whole with its members as the runs of its part.
#pragma once

#include <ogr_api.h>

#include <expected>
#include <optional>
#include <string_view>

#include "kel_geometry/error.hpp"
#include "kel_parsers/gdal_based/layer_reading.hpp"

namespace kel_parsers::gdal_based {

// The kind of a feature's geometry (geometry_kind_of); for a geometry collection whose members,
// and the members of the collections among them at any depth, are points alone or lines alone
// (multi forms included; no polygon), that kind.
[[nodiscard]] GdalGeometryKind imported_kind_of(OGRFeatureH feature);

// The refusal of a feature whose geometry is of no kind (imported_kind_of), by its id: "feature 2
// of x.geojson is a Geometry Collection not of points alone or lines alone, which no format
// imports" or
// "feature 2 of x.geojson is a Circular String, which no format imports"; none for a feature of a
// kind, or without a geometry or with an empty one, which holds nothing to import.
[[nodiscard]] std::optional<kel_geometry::ErrorReport> kindless_feature_refusal(
    OGRFeatureH feature, std::string_view file);

// Reads every feature of `layer` (of the file `file`) and fails on the first of no kind, or on one
// that cannot be read whole.
[[nodiscard]] std::expected<void, kel_geometry::ErrorReport> refuse_kindless_features(
    OGRLayerH layer, std::string_view file);

}  // namespace kel_parsers::gdal_based
