// Feature kinds as the formats import them, and the refusal of features of none.
#include "kel_parsers/gdal_based/feature_kinds.hpp"

#include <fmt/format.h>

#include "kel_parsers/gdal_based/geometry_points.hpp"
#include "kel_parsers/gdal_based/handles.hpp"

namespace kel_parsers::gdal_based {
namespace {

// The one kind of a collection's members at any depth, which are read as runs of vertices;
// Undefined for members of several kinds, of none, or with parts of their own that are not runs
// (a polygon's rings, a surface's patches).
GdalGeometryKind members_kind(OGRGeometryH collection) {
  std::optional<GdalGeometryKind> kind;
  for (OGRGeometryH member : collection_members(collection)) {
    const GdalGeometryKind member_kind = geometry_kind_of_type(OGR_G_GetGeometryType(member));
    if (!is_run_geometry(member) || (kind && member_kind != *kind)) {
      return GdalGeometryKind::Undefined;
    }
    kind = member_kind;
  }
  return kind.value_or(GdalGeometryKind::Undefined);
}

}  // namespace

GdalGeometryKind imported_kind_of(OGRFeatureH feature) {
  OGRGeometryH geometry = OGR_F_GetGeometryRef(feature);
  if (geometry != nullptr && is_geometry_collection(geometry)) return members_kind(geometry);
  return geometry_kind_of(feature);
}

std::optional<kel_geometry::ErrorReport> kindless_feature_refusal(OGRFeatureH feature,
                                                                  std::string_view file) {
  OGRGeometryH geometry = OGR_F_GetGeometryRef(feature);
  if (geometry == nullptr || OGR_G_IsEmpty(geometry) ||
      imported_kind_of(feature) != GdalGeometryKind::Undefined) {
    return std::nullopt;
  }
  const std::string type = OGRGeometryTypeToName(OGR_G_GetGeometryType(geometry));
  return kel_geometry::ErrorReport::message(fmt::format(
      "feature {} of {} is a {}{}, which no format imports", OGR_F_GetFID(feature), file, type,
      is_geometry_collection(geometry) ? " not of points alone or lines alone" : ""));
}

std::expected<void, kel_geometry::ErrorReport> refuse_kindless_features(OGRLayerH layer,
                                                                        std::string_view file) {
  OGR_L_ResetReading(layer);
  for (;;) {
    auto feature = next_whole_feature(layer, file);
    if (!feature) return std::unexpected(std::move(feature.error()));
    if (!*feature) return {};
    if (auto refused = kindless_feature_refusal(feature->get(), file)) {
      return std::unexpected(std::move(*refused));
    }
  }
}

}  // namespace kel_parsers::gdal_based
