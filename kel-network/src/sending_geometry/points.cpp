// Point-set parts.
#include "kel_network/sending_geometry/points.hpp"

#include <kel_helper/tracing.hpp>

#include "part.hpp"

namespace kel_network::sending_geometry {

// Sends a point set as one part. The named constructor has start_part send the header, then keeps
// the returned id and property buffers next to a batched point buffer. flush takes the sender by
// value, sends the remaining points and property values and ends with the footer.
PointsSender::PointsSender(PartId id, UploadSink sink, std::vector<Property> properties)
    : id_(id),
      sink_(sink),
      points_(BatchTarget{id}, std::move(sink)),
      properties_(std::move(properties)) {}

std::expected<PointsSender, ErrorReport> PointsSender::new_with_existing_sink(
    std::optional<GeometryMetadata> metadata, const UploadOptions& options,
    std::span<const UploadProperty> properties, UploadSink sink, std::optional<PartId> belongs_to) {
  auto started =
      start_part(options, metadata, proto::PointSet, properties, std::nullopt, sink, belongs_to);
  if (!started) return std::unexpected(std::move(started.error()));
  return PointsSender(started->id, std::move(sink), std::move(started->properties));
}

std::expected<void, ErrorReport> flush(PointsSender sender) {
  kel_helper::tracing::Span span("flush");
  // Each step runs only if the one before it succeeded; after a failure no footer is sent.
  if (auto sent = std::move(sender.points_).flush(); !sent) return sent;
  if (auto sent = flush_all(std::move(sender.properties_)); !sent) return sent;
  return send_footer(std::move(sender.sink_), sender.id_);
}

}  // namespace kel_network::sending_geometry
