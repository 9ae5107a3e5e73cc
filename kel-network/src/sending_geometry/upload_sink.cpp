// The upload channel and the ids of new geometries.
#include "kel_network/sending_geometry/upload_sink.hpp"

#include <uuid/uuid.h>

#include <algorithm>

namespace kel_network::sending_geometry {

// The braces evaluate left to right, so the sink receives end_reason and recycler before the later
// members move them away; both sides thereby work with the same CallEndReason object.
UploadChannel make_upload_channel(std::size_t capacity, std::shared_ptr<MessageRecycler> recycler) {
  auto [sender, receiver] = kel_helper::make_bounded_channel<UploadMessage>(capacity);
  auto end_reason = std::make_shared<CallEndReason>();
  return UploadChannel{UploadSink(std::move(sender), end_reason, recycler), std::move(receiver),
                       std::move(end_reason), std::move(recycler)};
}

// Random bytes from libuuid, kept in the order it delivers them.
PartId new_part_id() {
  uuid_t raw;
  uuid_generate_random(raw);
  PartId id{};
  std::copy(std::begin(raw), std::end(raw), id.begin());
  return id;
}

}  // namespace kel_network::sending_geometry
