// Upload stream item builders.
#include "kel_network/stream_messages.hpp"

#include "kel_network/geometry_conversions.hpp"

namespace kel_network {
namespace {

template <class Field, class Value>
void copy_into(Field& field, std::span<const Value> values) {
  field.Reserve(static_cast<int>(values.size()));
  for (const Value& value : values) field.Add(value);
}

void copy_missing(google::protobuf::RepeatedField<bool>& field,
                  std::span<const std::uint8_t> missing) {
  field.Reserve(static_cast<int>(missing.size()));
  for (std::uint8_t flag : missing) field.Add(flag != 0);
}

template <std::size_t N>
proto::CreateFeatureStream primitive_buffer(const PartId& id,
                                            std::span<const std::array<std::uint64_t, N>> items) {
  proto::CreateFeatureStream item;
  auto* buffer = item.mutable_primitive_buffer();
  buffer->mutable_primitives()->Reserve(static_cast<int>(items.size()));
  for (const auto& indices : items) {
    auto* primitive = buffer->add_primitives();
    primitive->mutable_indices()->Reserve(static_cast<int>(N));
    for (std::uint64_t index : indices) primitive->add_indices(index);
  }
  set_uuid_bytes(*buffer->mutable_id(), id);
  return item;
}

// Starts a property batch item and gives the PropertyBuffer to fill.
proto::PropertyBuffer* property_item(proto::CreateFeatureStream& item, const PartId& id) {
  auto* buffer = item.mutable_property_buffer();
  set_uuid_bytes(*buffer->mutable_id(), id);
  return buffer;
}

template <class Buffer, class Value>
void fill_vector_values(Buffer& buffer, std::span<const std::uint8_t> missing,
                        std::span<const std::vector<Value>> values, auto add_value) {
  copy_missing(*buffer.mutable_missing(), missing);
  for (const auto& vector : values) {
    auto* value = add_value(buffer);
    value->mutable_vec()->Reserve(static_cast<int>(vector.size()));
    for (const Value element : vector) value->add_vec(element);
  }
}

}  // namespace

void set_uuid_bytes(std::string& field, const PartId& id) {
  field.assign(reinterpret_cast<const char*>(id.data()), id.size());
}

std::string uuid_bytes(const PartId& id) {
  std::string out;
  set_uuid_bytes(out, id);
  return out;
}

ElevationBatch new_elevation_buffer(const PartId& id, std::span<const std::uint8_t> missing,
                                    std::span<const double> heights) {
  return ElevationBatch{id, missing, heights};
}

proto::CreateFeatureStream make_point_buffer_msg(const PartId& id,
                                                 std::span<const kel_geometry::Point> points) {
  proto::CreateFeatureStream item;
  auto* buffer = item.mutable_point_buffer();
  buffer->mutable_points()->Reserve(static_cast<int>(points.size()));
  for (const auto& point : points) {
    auto* out = buffer->add_points();
    out->set_x(point.x);
    out->set_y(point.y);
    out->set_z(point.z);
  }
  set_uuid_bytes(*buffer->mutable_id(), id);
  return item;
}

proto::CreateFeatureStream make_primitive_buffer_msg(
    const PartId& id, std::span<const std::array<std::uint64_t, 2>> segments) {
  return primitive_buffer(id, segments);
}

proto::CreateFeatureStream make_primitive_buffer_msg(
    const PartId& id, std::span<const std::array<std::uint64_t, 3>> triangles) {
  return primitive_buffer(id, triangles);
}

proto::CreateFeatureStream make_primitive_buffer_msg(
    const PartId& id, std::span<const std::array<std::uint64_t, 4>> tetrahedra) {
  return primitive_buffer(id, tetrahedra);
}

proto::CreateFeatureStream make_flags_buffer_msg(const PartId& id,
                                                 std::span<const std::uint8_t> flags,
                                                 proto::FlagKind kind) {
  proto::CreateFeatureStream item;
  auto* buffer = item.mutable_flags_buffer();
  buffer->set_flag_data(reinterpret_cast<const char*>(flags.data()), flags.size());
  set_uuid_bytes(*buffer->mutable_id(), id);
  buffer->set_flag_kind(kind);
  return item;
}

proto::CreateFeatureStream make_elevation_buffer_msg(const ElevationBatch& batch) {
  proto::CreateFeatureStream item;
  auto* buffer = item.mutable_elevation_buffer();
  set_uuid_bytes(*buffer->mutable_id(), batch.id);
  auto* data = buffer->mutable_data();
  copy_missing(*data->mutable_missing(), batch.missing);
  copy_into(*data->mutable_floats(), batch.heights);
  return item;
}

proto::CreateFeatureStream make_split_nodes_buffer_msg(
    const PartId& id, std::span<const kel_geometry::IndexedSplitNode> nodes) {
  proto::CreateFeatureStream item;
  auto* buffer = item.mutable_split_nodes_buffer();
  buffer->mutable_split_nodes()->Reserve(static_cast<int>(nodes.size()));
  for (const auto& node : nodes) {
    auto* out = buffer->add_split_nodes();
    out->set_vertex_index(node.index);
    *out->mutable_destination() = point_to_proto(node.data.destination);
    for (bool shifted : node.data.shifted_cells) out->add_shifted_cells(shifted);
  }
  set_uuid_bytes(*buffer->mutable_id(), id);
  return item;
}

proto::CreateFeatureStream make_cell_faces_buffer_msg(
    std::uint64_t face_number, const PartId& id, std::span<const kel_geometry::CellFace> faces) {
  proto::CreateFeatureStream item;
  auto* buffer = item.mutable_cell_faces_buffer();
  buffer->mutable_cell_faces()->Reserve(static_cast<int>(faces.size()));
  for (const auto& face : faces) *buffer->add_cell_faces() = cell_face_to_proto(face);
  set_uuid_bytes(*buffer->mutable_id(), id);
  buffer->set_face_number(face_number);
  return item;
}

proto::CreateFeatureStream make_footer_msg(std::string&& id) {
  proto::CreateFeatureStream item;
  item.mutable_footer()->set_id(std::move(id));
  return item;
}

proto::CreateFeatureStream make_property_buffer(const PartId& id,
                                                std::span<const std::uint8_t> missing,
                                                std::span<const std::int64_t> values) {
  proto::CreateFeatureStream item;
  auto* buffer = property_item(item, id)->mutable_ints();
  copy_missing(*buffer->mutable_missing(), missing);
  copy_into(*buffer->mutable_ints(), values);
  return item;
}

proto::CreateFeatureStream make_property_buffer(const PartId& id,
                                                std::span<const std::uint8_t> missing,
                                                std::span<const double> values) {
  proto::CreateFeatureStream item;
  auto* buffer = property_item(item, id)->mutable_floats();
  copy_missing(*buffer->mutable_missing(), missing);
  copy_into(*buffer->mutable_floats(), values);
  return item;
}

proto::CreateFeatureStream make_property_buffer(const PartId& id,
                                                std::span<const std::uint8_t> missing,
                                                std::span<const bool> values) {
  proto::CreateFeatureStream item;
  auto* buffer = property_item(item, id)->mutable_bools();
  copy_missing(*buffer->mutable_missing(), missing);
  copy_into(*buffer->mutable_bools(), values);
  return item;
}

proto::CreateFeatureStream make_property_buffer(const PartId& id,
                                                std::span<const std::uint8_t> missing,
                                                std::span<const std::string> values) {
  proto::CreateFeatureStream item;
  auto* buffer = property_item(item, id)->mutable_strings();
  copy_missing(*buffer->mutable_missing(), missing);
  buffer->mutable_strings()->Reserve(static_cast<int>(values.size()));
  for (const auto& value : values) buffer->add_strings(value);
  return item;
}

proto::CreateFeatureStream make_property_buffer(const PartId& id,
                                                std::span<const std::uint8_t> missing,
                                                std::span<const float> values) {
  proto::CreateFeatureStream item;
  auto* buffer = property_item(item, id)->mutable_floats32();
  copy_missing(*buffer->mutable_missing(), missing);
  copy_into(*buffer->mutable_floats(), values);
  return item;
}

proto::CreateFeatureStream make_property_buffer(const PartId& id,
                                                std::span<const std::uint8_t> missing,
                                                std::span<const std::vector<std::int64_t>> values) {
  proto::CreateFeatureStream item;
  fill_vector_values(*property_item(item, id)->mutable_vec_ints(), missing, values,
                     [](proto::VecIntBuffer& b) { return b.add_ints(); });
  return item;
}

proto::CreateFeatureStream make_property_buffer(const PartId& id,
                                                std::span<const std::uint8_t> missing,
                                                std::span<const std::vector<double>> values) {
  proto::CreateFeatureStream item;
  fill_vector_values(*property_item(item, id)->mutable_vec_floats(), missing, values,
                     [](proto::VecFloat64Buffer& b) { return b.add_floats(); });
  return item;
}

proto::CreateFeatureStream make_property_buffer(const PartId& id,
                                                std::span<const std::uint8_t> missing,
                                                std::span<const std::vector<float>> values) {
  proto::CreateFeatureStream item;
  fill_vector_values(*property_item(item, id)->mutable_vec_floats32(), missing, values,
                     [](proto::VecFloat32Buffer& b) { return b.add_floats(); });
  return item;
}

proto::CreateFeatureStream make_property_buffer(const PartId& id,
                                                std::span<const std::uint8_t> missing,
                                                std::span<const std::vector<bool>> values) {
  proto::CreateFeatureStream item;
  fill_vector_values(*property_item(item, id)->mutable_vec_bools(), missing, values,
                     [](proto::VecBoolBuffer& b) { return b.add_bools(); });
  return item;
}

proto::Header header_default() {
  return {};
}

void set_header_feature_type(proto::Header& header, int geometry_type) {
  header.set_feature_type(static_cast<proto::GeometryType>(geometry_type));
}

}  // namespace kel_network
