// The message each item type's batch becomes.
#include "kel_network/sending_geometry/buffer.hpp"

namespace kel_network::sending_geometry {

UploadMessage make_batch(const BatchTarget& target, std::span<const kel_geometry::Point> items) {
  return make_point_buffer_msg(target.id, items);
}

UploadMessage make_batch(const BatchTarget& target, std::span<const SegmentIndices> items) {
  return make_primitive_buffer_msg(target.id, items);
}

UploadMessage make_batch(const BatchTarget& target, std::span<const TriangleIndices> items) {
  return make_primitive_buffer_msg(target.id, items);
}

UploadMessage make_batch(const BatchTarget& target, std::span<const TetrahedronIndices> items) {
  return make_primitive_buffer_msg(target.id, items);
}

UploadMessage make_batch(const BatchTarget& target, std::span<const std::uint8_t> items) {
  return make_flags_buffer_msg(target.id, items, target.flag_kind);
}

UploadMessage make_batch(const BatchTarget& target,
                         std::span<const kel_geometry::IndexedSplitNode> items) {
  return make_split_nodes_buffer_msg(target.id, items);
}

UploadMessage make_batch(const BatchTarget& target, std::span<const kel_geometry::CellFace> items) {
  return make_cell_faces_buffer_msg(target.face_number, target.id, items);
}

}  // namespace kel_network::sending_geometry
