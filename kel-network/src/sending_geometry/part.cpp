// Header and footer of a part.
#include "part.hpp"

#include <kel_helper/tracing.hpp>

namespace kel_network::sending_geometry {

// Opens and closes a part. start_part makes the id, sends the header that carries it and only then
// creates the property buffers, so no batch can come before the header and a failed send leaves no
// buffers behind. send_footer ends the part with the same id.
std::expected<StartedPart, ErrorReport> start_part(const UploadOptions& options,
                                                   const std::optional<GeometryMetadata>& metadata,
                                                   proto::GeometryType feature_type,
                                                   std::span<const UploadProperty> properties,
                                                   std::optional<proto::GridExtras> grid_extras,
                                                   const UploadSink& sink,
                                                   const std::optional<PartId>& belongs_to) {
  const PartId id = new_part_id();
  // The lambda ends the tracing span once the header is built, so time spent waiting on a full
  // channel is not counted in it.
  auto header = [&] {
    kel_helper::tracing::Span span("new_with_existing_sink");
    return make_header(options, metadata, feature_type, properties, std::move(grid_extras), id,
                       belongs_to);
  }();
  // The caller's sink is const here, so the send goes through a copy.
  UploadSink header_sink = sink;
  if (auto sent = header_sink.send(std::move(header), kChannelShouldBeOpen); !sent) {
    return std::unexpected(std::move(sent.error()));
  }
  return StartedPart{id, init_property_buffers(properties, sink, id)};
}

std::expected<void, ErrorReport> send_footer(UploadSink sink, const PartId& id) {
  std::string footer_id;
  set_uuid_bytes(footer_id, id);
  return sink.send(make_footer_msg(std::move(footer_id)), kFailedToSendToChannel);
}

}  // namespace kel_network::sending_geometry
