// Placing every line feature of a line file onto the position line as one multi-line part.
#include "kel_parsers/gdal_based/section_lines.hpp"

#include <fmt/format.h>

#include <optional>
#include <string>
#include <vector>

#include "kel_helper/tracing.hpp"
#include "kel_parsers/gdal_based/feature_geometry.hpp"
#include "kel_parsers/gdal_based/gating.hpp"
#include "kel_parsers/gdal_based/geometry_points.hpp"
#include "kel_parsers/gdal_based/layer_reading.hpp"

namespace kel_parsers::gdal_based {

namespace {
constexpr std::string_view trace_target = "kel_parsers::gdal_based::profiles";

using Result = std::expected<void, kel_geometry::ErrorReport>;

struct Placement {
  std::span<const PositionWindow> windows;
  std::string_view profile_line_kind;
  const GateKind& gate_kind;
  double exaggeration;
  kel_geometry::GeometryCollection& collection;
  const PositionLine& line;
};

// The greatest distance along the section: a point replaces the current value unless its
// distance is less or equal, so a NaN distance is taken over.
double profile_length(const std::vector<kel_geometry::Point>& points) {
  double length = points.front().x;
  for (std::size_t i = 1; i < points.size(); ++i) {
    if (!(points[i].x <= length)) length = points[i].x;
  }
  return length;
}

// Projects every window of consecutive section points and streams the placed vertices, dropping a
// point that repeats the one before it.
Result place_points(const Placement& placement, std::vector<kel_geometry::Point>& points) {
  // A line of one point becomes one window whose ends coincide, and so one vertex.
  points.push_back(points.back());
  const Gating gating = resolve_gating(placement.gate_kind, placement.line, profile_length(points));
  std::optional<kel_geometry::Point> last_placed;
  std::optional<std::uint64_t> last_id;
  std::vector<kel_geometry::Point> placed;
  for (std::size_t i = 0; i + 1 < points.size(); ++i) {
    const kel_geometry::Point& p = points[i];
    const kel_geometry::Point& q = points[i + 1];
    auto projected =
        project_point_into(placement.line, p.x, p.y, q.x, q.y, placement.windows, gating, placed);
    if (!projected) return std::unexpected(std::move(projected.error()));
    for (const kel_geometry::Point& r : placed) {
      if (last_placed && *last_placed == r) continue;
      last_placed = r;
      auto id = placement.collection.push_point({r.x, r.y, r.z * placement.exaggeration});
      if (!id) return std::unexpected(std::move(id.error()));
      if (last_id) {
        auto segment = placement.collection.push_segment(kel_geometry::new_segment(*last_id, *id));
        if (!segment) return std::unexpected(std::move(segment.error()));
      }
      last_id = *id;
    }
  }
  return {};
}

Result place_feature(const Placement& placement, Feature feature) {
  OGRGeometryH geometry = OGR_F_GetGeometryRef(feature.get());
  if (geometry == nullptr) return {};
  if (has_nested_parts(geometry)) return std::unexpected(unsupported_geometry_error(geometry));
  std::vector<kel_geometry::Point> points = collect_chained_points(geometry);
  if (points.empty()) return {};
  auto attributes = feature_attributes(feature.get());
  if (!attributes) return std::unexpected(std::move(attributes.error()));
  feature.reset();
  attributes->emplace_back(kel_geometry::AttributeKey::subfeature_kind(),
                           std::string(placement.profile_line_kind));
  auto created = placement.collection.create_multi_line(std::move(*attributes));
  if (!created) return std::unexpected(std::move(created.error()));
  return place_points(placement, points);
}

Result place_file(const Placement& placement, const Dataset& dataset) {
  const int layer_count = GDALDatasetGetLayerCount(dataset.get());
  for (int index = 0; index < layer_count; ++index) {
    OGRLayerH layer = GDALDatasetGetLayer(dataset.get(), index);
    if (layer == nullptr) {
      return std::unexpected(kel_geometry::ErrorReport::message("Empty GDAL dataset."));
    }
    // Every feature in reading order, each under its own id: ids that do not run from 0 (a
    // GeoPackage) or have gaps (records marked deleted) lose nothing.
    OGR_L_ResetReading(layer);
    for (Feature feature = next_feature(layer); feature; feature = next_feature(layer)) {
      if (Result placed = place_feature(placement, std::move(feature)); !placed) return placed;
    }
  }
  return {};
}
}  // namespace

Result parse_and_project_profile_to_position_line(
    std::span<const PositionWindow> position_windows, std::string_view profile_line_kind,
    const GateKind& gate_kind, double profile_exaggeration_factor, Dataset dataset,
    kel_geometry::GeometryCollection& collection, const PositionLine& position_line) {
  kel_helper::tracing::Span span("parse_and_project_profile_to_position_line");
  kel_helper::tracing::event(kel_helper::tracing::Level::debug, trace_target,
                             "profile_line_kind={} gate_kind={} profile_exaggeration_factor={}",
                             profile_line_kind, debug_text(gate_kind), profile_exaggeration_factor);
  const Placement placement{position_windows, profile_line_kind,
                            gate_kind,        profile_exaggeration_factor,
                            collection,       position_line};
  Result placed = place_file(placement, dataset);
  if (!placed) {
    kel_helper::tracing::event(kel_helper::tracing::Level::error, trace_target, "error={}",
                               placed.error().text());
  }
  return placed;
}

}  // namespace kel_parsers::gdal_based
