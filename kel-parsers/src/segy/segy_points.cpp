// The point-set import, the navigation-line placement and the inline filter it shares with the
// line import.
#include "kel_parsers/segy/segy_points.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "extremes_text.hpp"
#include "kel_helper/floats.hpp"
#include "kel_helper/tracing.hpp"
#include "kel_parsers/lib/parser_error.hpp"
#include "kel_parsers/segy/trace_placement.hpp"
#include "trace_vectors.hpp"

namespace kel_parsers::segy {
namespace {

using kel_geometry::ErrorReport;
using kel_geometry::Point;

constexpr std::string_view kPointsTarget = "kel_parsers::segy::segy_points";

// The z difference counts in full, so the spacing of traces along a navigation line also depends
// on the vertical unit its points were scaled to.
double distance(const Point& a, const Point& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) +
                   (a.z - b.z) * (a.z - b.z));
}

}  // namespace

// Both bounds are inclusive: 10 to 12 keeps inlines 10, 11 and 12. File order is preserved, and a
// first above last gives an empty list. The pointers refer to the traces held by segy, so it must
// outlive the result.
std::vector<const ::segy::Trace*> filter_traces_by_inline(const ::segy::SegyFile& segy,
                                                          std::int32_t first, std::int32_t last) {
  std::vector<const ::segy::Trace*> kept;
  for (const ::segy::Trace& trace : segy.traces()) {
    if (first <= trace.inline_no && trace.inline_no <= last) kept.push_back(&trace);
  }
  return kept;
}

std::vector<const ::segy::Trace*> filter_traces_by_inline(const ::segy::SegyFile& segy) {
  const auto extremes = segy.inline_extremes();
  kel_helper::tracing::event(kel_helper::tracing::Level::debug, kPointsTarget,
                             "Filtering SEG-Y traces by inline:{}", extremes_debug_text(extremes));
  // Without extremes the bounds open to the full 32-bit range, which lets every trace through.
  if (!extremes) {
    return filter_traces_by_inline(segy, std::numeric_limits<std::int32_t>::min(),
                                   std::numeric_limits<std::int32_t>::max());
  }
  // The extremes are indices into the traces, not inline numbers, hence the lookup.
  return filter_traces_by_inline(segy, segy.traces()[extremes->first].inline_no,
                                 segy.traces()[extremes->second].inline_no);
}

// Prepares the walk that next() makes. Entry k of cumulative_ is the path length up to the end of
// segment k, so it has one entry fewer than vertices_: points (0,0,0), (3,4,0), (3,4,12) give 5
// and 17.
std::expected<NavigationLinePositions, ErrorReport> create_points_with_navline(
    const ::segy::SegyFile& segy, std::span<const Point> navigation_points) {
  // One point spans no segment, and next() needs at least one entry in cumulative_.
  if (navigation_points.size() < 2) {
    return std::unexpected(ErrorReport::message("Too short in `create_points_with_navline`"));
  }
  NavigationLinePositions positions;
  positions.vertices_.assign(navigation_points.begin(), navigation_points.end());
  double total = 0.0;
  for (std::size_t k = 0; k + 1 < navigation_points.size(); ++k) {
    total += distance(navigation_points[k], navigation_points[k + 1]);
    positions.cumulative_.push_back(total);
  }
  // The spacing in next() divides by the count of all traces, while size() reports the filtered
  // count. It is stored as a double for that division.
  positions.trace_count_ = static_cast<double>(segy.trace_count());
  positions.count_ = filter_traces_by_inline(segy).size();
  return positions;
}

// Spreads the traces evenly by path length, from the first vertex to the last. Each call advances
// the index and perhaps the segment, so positions come out once and in order. With 4 traces over
// vertices at x 0, 10 and 30, the targets are 0, 10, 20 and 30.
Point NavigationLinePositions::next() {
  const std::size_t i = next_index_++;
  // Returning early also keeps a single trace from reaching the division by trace_count_ - 1,
  // which would be zero.
  if (i == 0) return vertices_.front();
  const double length = cumulative_.back();
  const double d = static_cast<double>(i) / (trace_count_ - 1.0) * length;
  // The target grows with each call, so the segment never has to move back. The approximate
  // comparison keeps a target that rounds just past a vertex in the segment ending there, and the
  // bound holds the last target in the final segment.
  while (segment_ + 1 < cumulative_.size() &&
         !kel_helper::floats::approx_le(d, cumulative_[segment_])) {
    ++segment_;
  }
  const Point& a = vertices_[segment_];
  const Point& b = vertices_[segment_ + 1];
  const double s = distance(a, b);
  // Repeated vertices make a segment of zero length, which would divide by zero below.
  if (s == 0.0) return a;
  // Measured back from the segment's end, so t is zero or negative. For a target of 20 in the
  // segment from 10 to 30, t is (20 - 30) / 20 = -0.5, and 30 - (-0.5) * (10 - 30) gives 20.
  const double t = (d - cumulative_[segment_]) / s;
  return {b.x - t * (a.x - b.x), b.y - t * (a.y - b.y), b.z - t * (a.z - b.z)};
}

// Fewer than two navigation points is not an error here: the traces then keep their own positions.
// The import is read again by size() and next(), so it must outlive the result.
std::expected<TracePositions, ErrorReport> TracePositions::choose(const SegyImport& import) {
  if (import.navigation_points.size() < 2) return TracePositions(import, std::nullopt);
  auto line = create_points_with_navline(import.segy, import.navigation_points);
  if (!line) return std::unexpected(std::move(line.error()));
  return TracePositions(import, std::move(*line));
}

std::size_t TracePositions::size() const {
  return line_ ? line_->size() : import_->segy.trace_count();
}

// Each call uses up one position, from the line or from the next trace in file order. Callers take
// no more than size() of them.
Point TracePositions::next() {
  if (line_) return line_->next();
  return trace_position(import_->segy.traces()[next_trace_++], import_->segy, import_->z_axis);
}

std::expected<kel_geometry::AttributeList, ErrorReport> trace_vector_attributes(
    const SegyImport& import) {
  auto attributes = segy_metadata_attributes(import.segy, import.settings);
  if (!attributes) return std::unexpected(std::move(attributes.error()));
  using kel_geometry::AttributeKey;
  using kel_geometry::SegyAttribute;
  attributes->emplace_back(AttributeKey::segy({SegyAttribute::Kind::SampleInterval}),
                           trace_z_step(import.segy, import.settings, import.z_axis));
  // Starting from zero gives a file without traces a maximum length of 0.
  std::uint64_t longest = 0;
  for (const ::segy::Trace& trace : import.segy.traces()) {
    longest = std::max(longest, trace.data_length);
  }
  // Counted in four-byte samples whatever the sample format's width, as readers of the
  // attribute expect.
  attributes->emplace_back(AttributeKey::segy({SegyAttribute::Kind::MaxTraceLength}),
                           static_cast<std::int64_t>(longest / 4));
  return attributes;
}

// The attributes are built before the opener is called, so a metadata failure leaves no collection
// open.
std::expected<kel_geometry::GeometryCollection*, ErrorReport> open_trace_vector_collection(
    const SegyImport& import, const CollectionOpener& open) {
  auto attributes = trace_vector_attributes(import);
  if (!attributes) return std::unexpected(std::move(attributes.error()));
  std::vector<kel_geometry::GeometryProperty> properties;
  properties.push_back(
      kel_geometry::new_geometry_property("trace_data", kel_geometry::PropertyType::VecFloat32));
  return open(collection_description(import, std::move(*attributes)), std::move(properties));
}

std::expected<void, ErrorReport> build_segy_points(const SegyImport& import,
                                                   const CollectionOpener& open) {
  auto collection = open_trace_vector_collection(import, open);
  if (!collection) return std::unexpected(std::move(collection.error()));
  auto positions = TracePositions::choose(import);
  if (!positions) return std::unexpected(std::move(positions.error()));
  // The offset is settled before the point set is created, so a refused offset leaves no empty
  // point set in the collection.
  auto offset =
      origin_offset(import.segy, import.settings, import.z_axis, import.navigation_points);
  if (!offset) return std::unexpected(std::move(offset.error()));
  if (auto created = (*collection)->create_pointset({}); !created) {
    return std::unexpected(std::move(created.error()));
  }
  if (auto pushed = detail::push_positions(**collection, *positions, *offset); !pushed) {
    return pushed;
  }
  // The filter keeps file order, the same order in which the positions above were drawn, so
  // vectors and points correspond by index.
  return detail::push_trace_vectors(**collection, import.segy, filter_traces_by_inline(import.segy),
                                    "SEGY (as points)");
}

}  // namespace kel_parsers::segy
