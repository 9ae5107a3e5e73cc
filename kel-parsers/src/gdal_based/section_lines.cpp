// Placing every line feature of a line file onto the position line as one multi-line part.
#include "kel_parsers/gdal_based/section_lines.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "kel_helper/tracing.hpp"
#include "kel_parsers/gdal_based/feature_geometry.hpp"
#include "kel_parsers/gdal_based/gating.hpp"
#include "kel_parsers/gdal_based/geometry_points.hpp"
#include "kel_parsers/gdal_based/layer_reading.hpp"
#include "kel_parsers/lib/reader_trace.hpp"
#include "stretch_placement.hpp"
#include "trace_targets.hpp"

namespace kel_parsers::gdal_based {

namespace {

using Result = std::expected<void, kel_geometry::ErrorReport>;

struct Placement {
  std::span<const PositionWindow> windows;
  std::string_view profile_line_kind;
  const GateKind& gate_kind;
  double exaggeration;
  kel_geometry::GeometryCollection& collection;
  const PositionLine& line;
};

// One run of a section line's vertices, each joined to the one before.
using Chain = std::vector<kel_geometry::Point>;

// The greatest distance along the section of any vertex of the chains, none of which is empty: a
// point replaces the current value unless its distance is less or equal, so a NaN distance is
// taken over.
double profile_length(const std::vector<Chain>& chains) {
  double length = chains.front().front().x;
  for (const Chain& points : chains) {
    for (const kel_geometry::Point& point : points) {
      if (!(point.x <= length)) length = point.x;
    }
  }
  return length;
}

// Streams placed vertices into the part: a vertex that repeats the one before it is dropped,
// every other one is joined to its predecessor by a segment.
class PartChain {
 public:
  explicit PartChain(const Placement& placement) : placement_(placement) {}

  // False once the collection refused a vertex or segment; `error` then says why.
  [[gnu::always_inline]] bool add(const kel_geometry::Point& r) {
    // Depth first: it differs for most vertices and is known before the place is.
    if (last_placed_ && last_placed_->z == r.z && last_placed_->x == r.x &&
        last_placed_->y == r.y) {
      return true;
    }
    last_placed_ = r;
    auto id = placement_.collection.push_point({r.x, r.y, r.z * placement_.exaggeration});
    if (!id) return fail(std::move(id.error()));
    if (last_id_) {
      auto segment = placement_.collection.push_segment(kel_geometry::Segment{{*last_id_, *id}});
      if (!segment) return fail(std::move(segment.error()));
    }
    last_id_ = *id;
    return true;
  }

  std::optional<kel_geometry::ErrorReport> error;

 private:
  bool fail(kel_geometry::ErrorReport report) {
    error = std::move(report);
    return false;
  }

  const Placement& placement_;
  std::optional<kel_geometry::Point> last_placed_;
  std::optional<std::uint64_t> last_id_;
};

// The stretches of a section line run between consecutive points; a line of one point is one
// stretch whose ends coincide, and so one vertex.
std::size_t stretch_count(const std::vector<kel_geometry::Point>& points) {
  return points.size() < 2 ? 1 : points.size() - 1;
}
const kel_geometry::Point& stretch_end(const std::vector<kel_geometry::Point>& points,
                                       std::size_t stretch) {
  return points[std::min(stretch + 1, points.size() - 1)];
}

kel_geometry::ErrorReport outside_error(std::string_view text) {
  return kel_geometry::ErrorReport::message(std::string(text));
}

// Each stretch traced on its own, with its span and arguments.
Result place_traced(const Placement& placement, const Gating& gating,
                    const std::vector<kel_geometry::Point>& points, PartChain& chain) {
  std::vector<kel_geometry::Point> placed;
  for (std::size_t i = 0; i < stretch_count(points); ++i) {
    const kel_geometry::Point& p = points[i];
    const kel_geometry::Point& q = stretch_end(points, i);
    auto projected =
        project_point_into(placement.line, p.x, p.y, q.x, q.y, placement.windows, gating, placed);
    if (!projected) return std::unexpected(std::move(projected.error()));
    for (const kel_geometry::Point& r : placed) {
      if (!chain.add(r)) return std::unexpected(std::move(*chain.error));
    }
  }
  return {};
}

// The same placement without tracing: each section point is gated and located once, for both
// stretches it ends, in the order the stretch-by-stretch projection checks them (both ends' gating,
// then the start's place, then the end's), so the same point fails with the same error.
[[gnu::flatten]] Result place_untraced(const Placement& placement, const Gating& gating,
                                       const std::vector<kel_geometry::Point>& points,
                                       PartChain& chain) {
  const GateCheck check(gating);
  std::optional<double> s = check.pass(points.front().x);
  if (!s) return std::unexpected(gating_failure(gating, points.front().x));
  std::size_t hint = 0;
  LinePlace start;
  LinePlace end;
  const std::size_t stretches = stretch_count(points);
  for (std::size_t i = 0; i < stretches; ++i) {
    const kel_geometry::Point& q = stretch_end(points, i);
    const std::optional<double> e = check.pass(q.x);
    if (!e) return std::unexpected(gating_failure(gating, q.x));
    if (i == 0 && !locate_near(placement.windows, *s, hint, start)) {
      return std::unexpected(outside_error(start_outside_text));
    }
    if (!locate_near(placement.windows, *e, hint, end)) {
      return std::unexpected(outside_error(end_outside_text));
    }
    // After the first stretch the start is the end placed just before.
    place_stretch(
        placement.line, *s, points[i].y, start, *e, q.y, end,
        [&](const kel_geometry::Point& r) { return chain.add(r); },
        i == 0 ? StretchStart::emit : StretchStart::skip);
    if (chain.error) return std::unexpected(std::move(*chain.error));
    s = e;
    start = end;
  }
  return {};
}

// Projects every stretch between consecutive section points of each chain and streams the placed
// vertices; the line checking is resolved once, for the whole section line.
Result place_points(const Placement& placement, const std::vector<Chain>& chains) {
  const Gating gating = resolve_gating(placement.gate_kind, placement.line, profile_length(chains));
  const bool traced = kel_helper::tracing::enabled();
  for (const Chain& points : chains) {
    PartChain chain(placement);
    const Result placed = traced ? place_traced(placement, gating, points, chain)
                                 : place_untraced(placement, gating, points, chain);
    if (!placed) return placed;
  }
  return {};
}

// The section line's chains: a geometry's vertices chained (collect_chained_points), or, for a
// multi-polygon, each polygon's chained as a polygon's are, the polygons apart; none empty.
std::expected<std::vector<Chain>, kel_geometry::ErrorReport> section_chains(OGRGeometryH geometry) {
  std::vector<Chain> chains;
  for (OGRGeometryH part : single_parts(geometry)) {
    if (has_nested_parts(part)) return std::unexpected(unsupported_geometry_error(geometry));
    if (Chain points = collect_chained_points(part); !points.empty()) {
      chains.push_back(std::move(points));
    }
  }
  return chains;
}

Result place_feature(const Placement& placement, Feature feature) {
  OGRGeometryH geometry = OGR_F_GetGeometryRef(feature.get());
  if (geometry == nullptr) return {};
  auto chains = section_chains(geometry);
  if (!chains) return std::unexpected(std::move(chains.error()));
  if (chains->empty()) return {};
  auto attributes = feature_attributes(feature.get());
  if (!attributes) return std::unexpected(std::move(attributes.error()));
  feature.reset();
  attributes->emplace_back(kel_geometry::AttributeKey::subfeature_kind(),
                           std::string(placement.profile_line_kind));
  auto created = placement.collection.create_multi_line(std::move(*attributes));
  if (!created) return std::unexpected(std::move(created.error()));
  return place_points(placement, *chains);
}

Result place_file(const Placement& placement, const Dataset& dataset) {
  const std::string file = dataset_file_name(dataset);
  const int layer_count = GDALDatasetGetLayerCount(dataset.get());
  for (int index = 0; index < layer_count; ++index) {
    auto layer = required_layer(dataset, index);
    if (!layer) return std::unexpected(std::move(layer.error()));
    // Every feature in reading order, each under its own id: ids with gaps (records marked
    // deleted) lose nothing. A record that cannot be
    // read ends the file: a profile stored without some of its lines would look complete.
    OGR_L_ResetReading(*layer);
    for (;;) {
      auto feature = next_whole_feature(*layer, file);
      if (!feature) return std::unexpected(std::move(feature.error()));
      if (!*feature) break;
      if (Result placed = place_feature(placement, std::move(*feature)); !placed) return placed;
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
  kel_helper::tracing::event(kel_helper::tracing::Level::debug, profiles_trace_target,
                             "profile_line_kind={} gate_kind={} profile_exaggeration_factor={}",
                             // Qualified: this module's own debug_text overloads would hide it.
                             profile_line_kind, kel_parsers::debug_text(gate_kind),
                             profile_exaggeration_factor);
  const Placement placement{position_windows, profile_line_kind,
                            gate_kind,        profile_exaggeration_factor,
                            collection,       position_line};
  return trace_failure(profiles_trace_target, place_file(placement, dataset));
}

}  // namespace kel_parsers::gdal_based
