// The message each item type's batch becomes.
#include "kel_network/sending_geometry/buffer.hpp"

namespace kel_network::sending_geometry {
namespace {

// Turns a batch of items into the upload message that carries it. The element type of the span
// picks the make_batch overload, which names the message case and the fill function; reused gets a
// message for that case from the sink, has it filled and returns it. Nothing is sent here: that is
// left to the caller.
template <class Fill>
UploadMessage reused(const UploadSink& sink, UploadMessage::MsgCase kind, Fill fill) {
  // The lambdas capture their arguments by reference, which holds because fill runs before this
  // function returns and isn't kept.
  UploadMessage message = sink.reusable_message({kind});
  fill(message);
  return message;
}

}  // namespace

UploadMessage make_batch(const BatchTarget& target, std::span<const kel_geometry::Point> items,
                         const UploadSink& sink) {
  return reused(sink, UploadMessage::kPointBuffer,
                [&](auto& message) { fill_point_buffer_msg(message, target.id, items); });
}

// Segments, triangles and tetrahedra share the kPrimitiveBuffer case; what differs is the index
// type handed to fill_primitive_buffer_msg.
UploadMessage make_batch(const BatchTarget& target, std::span<const SegmentIndices> items,
                         const UploadSink& sink) {
  return reused(sink, UploadMessage::kPrimitiveBuffer,
                [&](auto& message) { fill_primitive_buffer_msg(message, target.id, items); });
}

UploadMessage make_batch(const BatchTarget& target, std::span<const TriangleIndices> items,
                         const UploadSink& sink) {
  return reused(sink, UploadMessage::kPrimitiveBuffer,
                [&](auto& message) { fill_primitive_buffer_msg(message, target.id, items); });
}

UploadMessage make_batch(const BatchTarget& target, std::span<const TetrahedronIndices> items,
                         const UploadSink& sink) {
  return reused(sink, UploadMessage::kPrimitiveBuffer,
                [&](auto& message) { fill_primitive_buffer_msg(message, target.id, items); });
}

// Plain bytes don't say what they flag, so the kind must be set in the target.
UploadMessage make_batch(const BatchTarget& target, std::span<const std::uint8_t> items,
                         const UploadSink& sink) {
  return reused(sink, UploadMessage::kFlagsBuffer, [&](auto& message) {
    fill_flags_buffer_msg(message, target.id, items, target.flag_kind);
  });
}

UploadMessage make_batch(const BatchTarget& target,
                         std::span<const kel_geometry::IndexedSplitNode> items,
                         const UploadSink& sink) {
  return reused(sink, UploadMessage::kSplitNodesBuffer,
                [&](auto& message) { fill_split_nodes_buffer_msg(message, target.id, items); });
}

UploadMessage make_batch(const BatchTarget& target, std::span<const kel_geometry::CellFace> items,
                         const UploadSink& sink) {
  // Besides the id, these batches carry the face number, which the target must hold.
  return reused(sink, UploadMessage::kCellFacesBuffer, [&](auto& message) {
    fill_cell_faces_buffer_msg(message, target.face_number, target.id, items);
  });
}

}  // namespace kel_network::sending_geometry
