// One GDAL feature as one part: opening the collection for it and filling the part from a GDAL
// geometry.
#pragma once

#include <ogr_api.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "kel_geometry/error.hpp"
#include "kel_geometry/geometry_collection.hpp"
#include "kel_parsers/gdal_based/layer_reading.hpp"
#include "kel_parsers/lib/collection_target.hpp"
#include "kel_parsers/lib/reader_import_options.hpp"

namespace kel_parsers::gdal_based {

// The open collection and the kind of the one part in it: PointSet or MultiLine.
struct FeaturePart {
  kel_geometry::GeometryCollection* collection = nullptr;
  GdalGeometryKind kind = GdalGeometryKind::Undefined;
};

// Opens the collection `collection_name` with the feature's fields as attributes (a field that
// does not convert is left out) and adds one point set or multi-line: the feature class's kind
// decides, without one the feature's own kind. Other kinds fail with "The geopackage can only be
// converted to Pointset, Lineset. (found: <kind> vs fc: None|Some(<kind>))".
[[nodiscard]] std::expected<FeaturePart, kel_geometry::ErrorReport> read_feature_fields(
    OGRFeatureH feature, std::string collection_name,
    const std::optional<ReaderImportOptions>& options, const CollectionOpener& open);

// Pushes the geometry's vertices into the last part of `collection` (of kind `part_kind`) as runs:
// its own vertices, then each direct sub-geometry's (a polygon's rings, a multi-geometry's
// members); a multi-polygon gives those of each of its polygons (single_parts), and a geometry
// collection those of each of its members (collection_members), in turn. In a multi-line part
// consecutive vertices of one run are joined; runs are not, so each ring of a polygon is a closed
// line of its own. `count` is the number of vertices already in the part; the result is the count
// after the fill. A run of one vertex in a multi-line fails with "GDAL reader found invalid line
// based geometry (fewer than two points)."; any other geometry whose members have members of
// their own (a TIN, a polyhedral surface), or a collection with a member that is no point or line
// (is_run_geometry), fails instead of adding nothing. A null geometry adds nothing.
[[nodiscard]] std::expected<std::uint64_t, kel_geometry::ErrorReport> fill_line_geometry(
    OGRGeometryH geometry, kel_geometry::GeometryCollection& collection, GdalGeometryKind part_kind,
    std::uint64_t count);

// The import of one feature as the collection `collection_name` with one filled part; a part that
// gets no vertex fails with "GDAL file contains no compatible points. Cannot upload.".
[[nodiscard]] std::expected<void, kel_geometry::ErrorReport> import_single_feature(
    OGRFeatureH feature, std::string collection_name,
    const std::optional<ReaderImportOptions>& options, const CollectionOpener& open);

// "GDAL reader cannot read a geometry of type TIN": the refusal of a geometry whose members have
// members of their own, other than a multi-polygon's.
[[nodiscard]] kel_geometry::ErrorReport unsupported_geometry_error(
    OGRGeometryH geometry, std::source_location where = std::source_location::current());

}  // namespace kel_parsers::gdal_based
