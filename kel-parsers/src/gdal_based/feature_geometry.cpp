// Opening a feature's collection with its one part, and filling the part with runs of vertices.
#include "kel_parsers/gdal_based/feature_geometry.hpp"

#include <fmt/format.h>

#include <vector>

#include "kel_parsers/gdal_based/feature_kinds.hpp"
#include "kel_parsers/gdal_based/field_values.hpp"
#include "kel_parsers/gdal_based/geometry_points.hpp"

namespace kel_parsers::gdal_based {

namespace {
// Turns one OGR feature into a geometry collection holding a single part, either a point set or a
// multi-line. import_single_feature drives the work: read_feature_fields settles the kind, opens
// the collection through the caller's opener with the converted attributes and creates the part,
// and fill_line_geometry then pushes the vertices. The part has to exist before any vertex is
// pushed. A running vertex count passes from run to run, because segments name their end points by
// index.
std::string optional_kind_text(std::optional<GdalGeometryKind> kind) {
  return kind ? fmt::format("Some({})", name_of(*kind)) : std::string("None");
}

// Every field that converts, in field order.
kel_geometry::AttributeList convertible_attributes(OGRFeatureH feature) {
  kel_geometry::AttributeList attributes;
  for (FieldRead& field : readable_fields(feature)) {
    auto attribute = convert_gdal_field_value(std::move(field.name), std::move(field.value));
    // A field whose conversion fails is dropped without an error, so a colorval text that is no
    // hex colour costs the feature that attribute, not its import.
    if (attribute) attributes.push_back(std::move(*attribute));
  }
  return attributes;
}

// `count` is the index the run's first vertex gets, and the result is the index for the next run.
// With count 4 and three points on a multi-line, the segments are 4-5 and 5-6 and the result is 7.
std::expected<std::uint64_t, kel_geometry::ErrorReport> fill_run(
    const std::vector<kel_geometry::Point>& run, kel_geometry::GeometryCollection& collection,
    GdalGeometryKind part_kind, std::uint64_t count) {
  for (const kel_geometry::Point& point : run) {
    auto id = collection.push_point(point);
    if (!id) return std::unexpected(std::move(id.error()));
  }
  // Point sets take no segments, and an empty run adds nothing to either kind.
  if (part_kind != GdalGeometryKind::MultiLine || run.empty()) return count + run.size();
  if (run.size() == 1) {
    return std::unexpected(kel_geometry::ErrorReport::message(
        "GDAL reader found invalid line based geometry (fewer than two points)."));
  }
  // Only neighbours are joined: a ring closes only when its last vertex repeats its first.
  for (std::uint64_t j = 0; j + 1 < run.size(); ++j) {
    auto segment = collection.push_segment(kel_geometry::new_segment(count + j, count + j + 1));
    if (!segment) return std::unexpected(std::move(segment.error()));
  }
  return count + run.size();
}
}  // namespace

kel_geometry::ErrorReport unsupported_geometry_error(OGRGeometryH geometry,
                                                     std::source_location where) {
  return kel_geometry::ErrorReport::message(
      fmt::format("GDAL reader cannot read a geometry of type {}",
                  OGRGeometryTypeToName(OGR_G_GetGeometryType(geometry))),
      where);
}

std::expected<FeaturePart, kel_geometry::ErrorReport> read_feature_fields(
    OGRFeatureH feature, std::string collection_name,
    const std::optional<ReaderImportOptions>& options, const CollectionOpener& open) {
  const GdalGeometryKind file_kind = imported_kind_of(feature);
  std::optional<GdalGeometryKind> class_kind;
  // Undefined in the options counts as no choice, so the feature's own kind decides.
  if (options && options->geometry_kind != GdalGeometryKind::Undefined) {
    class_kind = options->geometry_kind;
  }
  kel_geometry::GeometryDescription description;
  description.description_name = std::move(collection_name);
  description.description_attributes = convertible_attributes(feature);
  // The collection is opened before the kind is checked, so a refused kind is reported after
  // `open` has already run.
  auto collection = open(description, {});
  if (!collection) return std::unexpected(std::move(collection.error()));

  // A kind set in the options wins over the feature's: lines imported as a point set keep their
  // vertices and get no segments.
  const GdalGeometryKind part_kind = class_kind.value_or(file_kind);
  if (part_kind != GdalGeometryKind::PointSet && part_kind != GdalGeometryKind::MultiLine) {
    return std::unexpected(kel_geometry::ErrorReport::message(fmt::format(
        "The geopackage can only be converted to Pointset, Lineset. (found: {} vs fc: {})",
        name_of(file_kind), optional_kind_text(class_kind))));
  }
  auto created = part_kind == GdalGeometryKind::PointSet ? (*collection)->create_pointset({})
                                                         : (*collection)->create_multi_line({});
  if (!created) return std::unexpected(std::move(created.error()));
  return FeaturePart{*collection, part_kind};
}

std::expected<std::uint64_t, kel_geometry::ErrorReport> fill_line_geometry(
    OGRGeometryH geometry, kel_geometry::GeometryCollection& collection, GdalGeometryKind part_kind,
    std::uint64_t count) {
  if (geometry == nullptr) return count;
  // A collection's members are read as if they were its parts, at any depth; a multi-polygon's
  // polygons each as a polygon is.
  const bool in_collection = is_geometry_collection(geometry);
  const std::vector<OGRGeometryH> pieces =
      in_collection ? collection_members(geometry) : single_parts(geometry);
  // Every run is read before the first push.
  std::vector<std::vector<kel_geometry::Point>> runs;
  for (OGRGeometryH piece : pieces) {
    // Runs are built from a piece and its direct members only, so anything nested deeper is
    // refused. The error names the type of the whole geometry, not of the piece.
    if (has_nested_parts(piece) || (in_collection && !is_run_geometry(piece))) {
      return std::unexpected(unsupported_geometry_error(geometry));
    }
    append_points(piece, runs.emplace_back());
    const int members = OGR_G_GetGeometryCount(piece);
    for (int i = 0; i < members; ++i) {
      append_points(OGR_G_GetGeometryRef(piece, i), runs.emplace_back());
    }
  }
  // Each run starts at the count the last one left, which keeps runs apart: runs of 3 and 2
  // vertices from 0 give segments 0-1, 1-2 and 3-4, but no 2-3.
  for (const std::vector<kel_geometry::Point>& run : runs) {
    auto filled = fill_run(run, collection, part_kind, count);
    if (!filled) return filled;
    count = *filled;
  }
  return count;
}

std::expected<void, kel_geometry::ErrorReport> import_single_feature(
    OGRFeatureH feature, std::string collection_name,
    const std::optional<ReaderImportOptions>& options, const CollectionOpener& open) {
  auto part = read_feature_fields(feature, std::move(collection_name), options, open);
  if (!part) return std::unexpected(std::move(part.error()));
  auto count = fill_line_geometry(OGR_F_GetGeometryRef(feature), *part->collection, part->kind, 0);
  if (!count) return std::unexpected(std::move(count.error()));
  // A null geometry and one made of empty runs both end here with a count of zero.
  if (*count == 0) {
    return std::unexpected(kel_geometry::ErrorReport::message(
        "GDAL file contains no compatible points. Cannot upload."));
  }
  return {};
}

}  // namespace kel_parsers::gdal_based
