// Heights of a voxet in batches of 512.
#include "kel_network/sending_geometry/elevation.hpp"

namespace kel_network::sending_geometry {

ElevationBuffer::ElevationBuffer(const PartId& id, UploadSink sink)
    : id_(id), sink_(std::move(sink)) {
  missing_.reserve(kElevationBatchSize);
  heights_.reserve(kElevationBatchSize);
}

// Ids run on by one per height, across batches and missing heights alike. A missing height is
// stored as flag 1 with 0.0, so both vectors stay equally long and an index means the same point
// in each.
std::expected<std::uint64_t, ErrorReport> ElevationBuffer::push(std::optional<double> height) {
  const std::uint64_t id = next_id_++;
  missing_.push_back(height ? 0 : 1);
  heights_.push_back(height.value_or(0.0));
  if (heights_.size() < kElevationBatchSize) return id;
  // Built before the clears, since it reads both vectors. A failed send does not bring the batch
  // back.
  auto message = make_message(sink_);
  missing_.clear();
  heights_.clear();
  if (auto sent = sink_.send(std::move(message), kReceiverGone); !sent) {
    return std::unexpected(std::move(sent.error()));
  }
  return id;
}

std::expected<void, ErrorReport> ElevationBuffer::flush() && {
  // The local releases the sink on return, even with no heights left.
  UploadSink sink = std::move(sink_);
  if (heights_.empty()) return {};
  return sink.send(make_message(sink), kFailedToSendToChannel);
}

UploadMessage ElevationBuffer::make_message(const UploadSink& sink) const {
  UploadMessage message = sink.reusable_message({UploadMessage::kElevationBuffer});
  fill_elevation_buffer_msg(message, new_elevation_buffer(id_, missing_, heights_));
  return message;
}

}  // namespace kel_network::sending_geometry
