// Voxet parts and the region flags of every grid part.
#include "kel_network/sending_geometry/grids.hpp"

#include <kel_helper/tracing.hpp>

#include "kel_network/geometry_conversions.hpp"
#include "kel_network/sending_geometry/buffer.hpp"
#include "part.hpp"

namespace kel_network::sending_geometry {

GridSender::GridSender(PartId id, UploadSink sink, std::vector<Property> properties,
                       std::optional<kel_geometry::RegionFlags> region_flags,
                       std::optional<ElevationBuffer> elevation)
    : id_(id),
      sink_(std::move(sink)),
      properties_(std::move(properties)),
      region_flags_(std::move(region_flags)),
      elevation_(std::move(elevation)) {}

std::expected<GridSender, ErrorReport> GridSender::new_with_existing_sink(
    std::optional<GeometryMetadata> metadata, const UploadOptions& options,
    std::span<const UploadProperty> properties, const kel_geometry::GridBound& bound,
    const kel_geometry::GridOrientation& orientation,
    std::optional<kel_geometry::RegionFlags> region_flags,
    std::optional<kel_geometry::ElevationGrid> elevation, UploadSink sink,
    std::optional<PartId> belongs_to) {
  // The extras announce region flags and elevation when the part starts; their data follows later.
  // The flags header has to be made here, while region_flags still holds its value, because the
  // sender takes it over below.
  proto::GridExtras extras;
  *extras.mutable_bounds() = grid_bound_to_proto(bound);
  *extras.mutable_orientation() = grid_orientation_to_proto(orientation);
  if (region_flags)
    *extras.mutable_region_flags_header() = region_flags_header_to_proto(*region_flags);
  extras.set_has_elevation(elevation.has_value());
  auto started =
      start_part(options, metadata, proto::Voxet, properties, std::move(extras), sink, belongs_to);
  if (!started) return std::unexpected(std::move(started.error()));
  std::optional<ElevationBuffer> heights;
  // The heights share the part's id and get their own copy of the sink, so this must come before
  // the sink is moved into the sender.
  if (elevation) heights.emplace(started->id, sink);
  GridSender sender(started->id, std::move(sink), std::move(started->properties),
                    std::move(region_flags), std::move(heights));
  if (elevation) {
    // Heights the reader gathered before the part existed go out first, in their order.
    const auto& given = *elevation;
    for (std::size_t i = 0; i < given.heights.size(); ++i) {
      // A missing list shorter than the heights counts as present for the rest: heights {5, 7, 9}
      // with missing {true} push nothing-known for the first, then 7 and 9.
      const bool missing = i < given.missing.size() && given.missing[i];
      auto pushed =
          sender.push_elevation_value(missing ? std::nullopt : std::optional(given.heights[i]));
      if (!pushed) return std::unexpected(std::move(pushed.error()));
    }
  }
  return sender;
}

std::expected<std::optional<std::uint64_t>, ErrorReport> GridSender::push_elevation_value(
    std::optional<double> height) {
  // Without an elevation grid the height is dropped and the result is an empty success, not an
  // error.
  if (!elevation_) return std::nullopt;
  return elevation_->push(height);
}

std::expected<void, ErrorReport> send_region_flags(kel_geometry::RegionFlags& flags,
                                                   const PartId& id, const UploadSink& sink) {
  // Takes the data out of the caller's flags, so a second call on the same flags can't count on
  // finding it.
  const auto data = kel_geometry::take_region_flag_data(flags);
  GeometryBuffer<std::uint8_t> buffer(BatchTarget{id, proto::RegionFlags}, sink);
  for (const std::uint8_t byte : data) {
    if (auto pushed = buffer.push(byte); !pushed) return std::unexpected(std::move(pushed.error()));
  }
  return std::move(buffer).flush();
}

// Uses up the sender. The footer goes last, after the remaining properties, flags and heights, and
// the first failed step returns its error before any footer is sent.
std::expected<void, ErrorReport> flush(GridSender sender) {
  kel_helper::tracing::Span span("flush");
  if (auto sent = flush_all(std::move(sender.properties_)); !sent) return sent;
  if (sender.region_flags_) {
    if (auto sent = send_region_flags(*sender.region_flags_, sender.id_, sender.sink_); !sent) {
      return sent;
    }
  }
  if (sender.elevation_) {
    // flush() needs an rvalue and gives up the buffer's sink as it returns, so the copy held for
    // the heights is gone before the footer takes the sender's own.
    auto heights = std::move(*sender.elevation_);
    sender.elevation_.reset();
    if (auto sent = std::move(heights).flush(); !sent) return sent;
  }
  return send_footer(std::move(sender.sink_), sender.id_);
}

}  // namespace kel_network::sending_geometry
