// Multi-line, TIN and tetrahedral parts.
#include "kel_network/sending_geometry/mesh.hpp"

#include <kel_helper/tracing.hpp>

#include "part.hpp"

namespace kel_network::sending_geometry {

// Sends a mesh as one part: a header, then batches of points, primitives and property values, and
// a footer. The named constructor sends the header first and builds the sender from the id and
// property buffers that start_part returns. All buffers share that id and write through copies of
// one sink. flush_mesh consumes the sender, empties what is left in the buffers and closes the
// part.
template <std::size_t Corners>
MeshSender<Corners>::MeshSender(PartId id, UploadSink sink, std::vector<Property> properties)
    : id_(id),
      sink_(sink),
      points_(BatchTarget{id}, sink),
      primitives_(BatchTarget{id}, std::move(sink)),
      properties_(std::move(properties)) {}

template <std::size_t Corners>
std::expected<MeshSender<Corners>, ErrorReport> MeshSender<Corners>::new_with_existing_sink(
    std::optional<GeometryMetadata> metadata, const UploadOptions& options,
    std::span<const UploadProperty> properties, proto::GeometryType feature_type, UploadSink sink,
    std::optional<PartId> belongs_to) {
  auto started =
      start_part(options, metadata, feature_type, properties, std::nullopt, sink, belongs_to);
  if (!started) return std::unexpected(std::move(started.error()));
  // The sink can be moved now because start_part took its own copies.
  return MeshSender(started->id, std::move(sink), std::move(started->properties));
}

template <std::size_t Corners>
std::expected<void, ErrorReport> MeshSender<Corners>::flush_mesh(MeshSender sender) {
  kel_helper::tracing::Span span("flush");
  // The first failure returns at once, so the footer goes out only after the remaining batches
  // were sent.
  if (auto sent = std::move(sender.points_).flush(); !sent) return sent;
  if (auto sent = std::move(sender.primitives_).flush(); !sent) return sent;
  if (auto sent = flush_all(std::move(sender.properties_)); !sent) return sent;
  return send_footer(std::move(sender.sink_), sender.id_);
}

// The member definitions live in this source file, so another corner count needs its own line here
// to link.
template class MeshSender<2>;
template class MeshSender<3>;
template class MeshSender<4>;

}  // namespace kel_network::sending_geometry
