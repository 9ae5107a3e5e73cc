// Upload stream item builders.
#include "kel_network/stream_messages.hpp"

#include <algorithm>

#include "kel_network/geometry_conversions.hpp"

namespace kel_network {
namespace {

// Copies spans of geometry and property data into CreateFeatureStream items. The fill_ functions
// write into an item the caller holds and may refill; the make_ functions for batches run the same
// fill code on a new item, so both ways give the same content. Since a refilled item still carries
// its last batch, each filler either overwrites what is there or clears it before appending, and
// the helpers below rely on that order. Part ids go in as raw bytes, and a fill keeps no reference
// to its input spans.
template <class Value>
void copy_into(google::protobuf::RepeatedField<Value>& field, std::span<const Value> values) {
  // Appends, so the field must be empty by now: fill_values clears the whole buffer first. Without
  // that, a refilled item would carry the old values in front of the new ones.
  field.Add(values.begin(), values.end());
}

void copy_missing(google::protobuf::RepeatedField<bool>& field,
                  std::span<const std::uint8_t> missing) {
  // Sets the size before the transform writes through mutable_data, which does not grow the field.
  // The false values are placeholders, and an empty span leaves an empty field.
  field.Resize(static_cast<int>(missing.size()), false);
  // Any nonzero byte counts as missing: the flags 0, 1, 7 become false, true, true.
  std::transform(missing.begin(), missing.end(), field.mutable_data(),
                 [](std::uint8_t flag) { return flag != 0; });
}

// Makes `field` hold `count` elements for the caller to overwrite in full. The elements it
// already holds stay where they are, so an item refilled with a batch of its earlier size
// allocates nothing; clearing them first would cost as much again as filling them.
template <class Element>
google::protobuf::RepeatedPtrField<Element>& resized_for_overwrite(
    google::protobuf::RepeatedPtrField<Element>& field, std::size_t count) {
  // Repeated fields count in int, so a batch has to stay within that range. With 5 elements held
  // and a count of 3, two are removed and nothing is added; with 3 held and a count of 5, two are
  // added.
  const int size = static_cast<int>(count);
  while (field.size() > size) field.RemoveLast();
  // Makes room for the element pointers in one step; the elements themselves come from Add, which
  // hands out removed ones again before it allocates new ones.
  field.Reserve(size);
  while (field.size() < size) field.Add();
  return field;
}

// N is the number of vertex indices of one primitive, fixed at compile time by the public
// overloads: 2, 3 or 4.
template <std::size_t N>
void fill_primitives(proto::CreateFeatureStream& item, const PartId& id,
                     std::span<const std::array<std::uint64_t, N>> items) {
  auto* buffer = item.mutable_primitive_buffer();
  // The iterator is taken after the resize, which may move the pointer array. The field now has as
  // many elements as `items`, so `out` needs no end check of its own.
  auto out = resized_for_overwrite(*buffer->mutable_primitives(), items.size()).begin();
  for (const auto& indices : items) {
    auto& primitive_indices = *(out++)->mutable_indices();
    // An element kept from an earlier batch still holds its indices, and Add appends: without
    // this, a triangle 0, 1, 2 refilled with 3, 4, 5 would have six indices. Clear keeps the room
    // for the next three.
    primitive_indices.Clear();
    primitive_indices.Add(indices.begin(), indices.end());
  }
  set_uuid_bytes(*buffer->mutable_id(), id);
}

// The item's PropertyBuffer with its id set and its number back at 0. Clearing the
// PropertyBuffer itself would drop the value member with all its storage, so the members are
// cleared one by one instead.
proto::PropertyBuffer* property_item(proto::CreateFeatureStream& item, const PartId& id) {
  // Leaves the value member untouched. The caller picks it with the next mutable_ call, and
  // fill_values, fill_vector_values or the string overload then clears the inside of that member
  // only.
  auto* buffer = item.mutable_property_buffer();
  buffer->set_property_number(0);
  set_uuid_bytes(*buffer->mutable_id(), id);
  return buffer;
}

// `values_of` returns the repeated field that takes the values, because its name differs between
// the buffer types. Flags and values are copied separately, each with its own length.
template <class Buffer, class Value>
void fill_values(Buffer& buffer, std::span<const std::uint8_t> missing,
                 std::span<const Value> values, auto values_of) {
  // Empties both arrays but keeps their allocated room, so a later batch of the same size and type
  // fits without a new allocation.
  buffer.Clear();
  copy_missing(*buffer.mutable_missing(), missing);
  copy_into(*values_of(buffer), values);
}

// For properties with a vector per entry: each inner vector becomes a message of its own, which
// `add_value` appends to the buffer and returns. An empty inner vector still gets its message, so
// {{1, 2}, {}} gives two entries and later entries keep their positions.
template <class Buffer, class Value>
void fill_vector_values(Buffer& buffer, std::span<const std::uint8_t> missing,
                        std::span<const std::vector<Value>> values, auto add_value) {
  buffer.Clear();
  copy_missing(*buffer.mutable_missing(), missing);
  for (const auto& vector : values) {
    auto* value = add_value(buffer);
    // The inner length is known, so the list grows at most once instead of repeatedly during the
    // loop.
    value->mutable_vec()->Reserve(static_cast<int>(vector.size()));
    // Copied one by one because std::vector<bool> packs its elements and has no array of bool to
    // copy from; taking each as a Value turns its proxy into a plain bool.
    for (const Value element : vector) value->add_vec(element);
  }
}

// A fresh item filled by `fill`.
template <class Fill>
proto::CreateFeatureStream built(Fill fill) {
  proto::CreateFeatureStream item;
  fill(item);
  return item;
}

template <class Value>
proto::CreateFeatureStream make_property_item(const PartId& id,
                                              std::span<const std::uint8_t> missing,
                                              std::span<const Value> values) {
  // Value selects the fill_property_buffer overload. The span types match exactly, so float values
  // are not widened into the double overload.
  return built([&](auto& item) { fill_property_buffer(item, id, missing, values); });
}

}  // namespace

// Stores the id in binary, not as hyphenated text. The explicit length keeps zero bytes inside the
// id, and assign replaces an earlier id while reusing the string's room.
void set_uuid_bytes(std::string& field, const PartId& id) {
  field.assign(reinterpret_cast<const char*>(id.data()), id.size());
}

std::string uuid_bytes(const PartId& id) {
  std::string out;
  set_uuid_bytes(out, id);
  return out;
}

// Copies no heights: the batch holds a view, so the array behind it must stay alive and unchanged
// until the batch has been put into an item.
ElevationBatch new_elevation_buffer(const PartId& id, std::span<const std::uint8_t> missing,
                                    std::span<const double> heights) {
  return ElevationBatch{id, missing, heights};
}

void fill_point_buffer_msg(proto::CreateFeatureStream& item, const PartId& id,
                           std::span<const kel_geometry::Point> points) {
  auto* buffer = item.mutable_point_buffer();
  // Points kept from an earlier batch are not cleared, so the loop has to set every coordinate,
  // zeros included. A coordinate skipped here would keep its old value.
  auto out = resized_for_overwrite(*buffer->mutable_points(), points.size()).begin();
  for (const auto& point : points) {
    out->set_x(point.x);
    out->set_y(point.y);
    out->set_z(point.z);
    ++out;
  }
  set_uuid_bytes(*buffer->mutable_id(), id);
}

// The array width alone separates this overload from the next two. A segment, a triangle and a
// tetrahedron differ in the item only by having two, three or four indices.
void fill_primitive_buffer_msg(proto::CreateFeatureStream& item, const PartId& id,
                               std::span<const std::array<std::uint64_t, 2>> segments) {
  fill_primitives(item, id, segments);
}

void fill_primitive_buffer_msg(proto::CreateFeatureStream& item, const PartId& id,
                               std::span<const std::array<std::uint64_t, 3>> triangles) {
  fill_primitives(item, id, triangles);
}

// An item that last held triangles can take tetrahedra: fill_primitives empties each index list
// before it adds four.
void fill_primitive_buffer_msg(proto::CreateFeatureStream& item, const PartId& id,
                               std::span<const std::array<std::uint64_t, 4>> tetrahedra) {
  fill_primitives(item, id, tetrahedra);
}

void fill_flags_buffer_msg(proto::CreateFeatureStream& item, const PartId& id,
                           std::span<const std::uint8_t> flags, proto::FlagKind kind) {
  auto* buffer = item.mutable_flags_buffer();
  // The flag bytes go in unchanged as one block, unlike the missing flags, which are reduced to
  // true or false. A byte of 6 stays 6, and `kind` tells the receiver how to read it.
  buffer->set_flag_data(reinterpret_cast<const char*>(flags.data()), flags.size());
  set_uuid_bytes(*buffer->mutable_id(), id);
  buffer->set_flag_kind(kind);
}

void fill_elevation_buffer_msg(proto::CreateFeatureStream& item, const ElevationBatch& batch) {
  auto* buffer = item.mutable_elevation_buffer();
  set_uuid_bytes(*buffer->mutable_id(), batch.id);
  // The values sit in the nested `data` message, so the clearing inside fill_values does not reach
  // the id set just before.
  fill_values(*buffer->mutable_data(), batch.missing, batch.heights,
              [](proto::Float64Buffer& data) { return data.mutable_floats(); });
}

void fill_split_nodes_buffer_msg(proto::CreateFeatureStream& item, const PartId& id,
                                 std::span<const kel_geometry::IndexedSplitNode> nodes) {
  auto* buffer = item.mutable_split_nodes_buffer();
  // Clears the id as well as the nodes, which is why the id is set only after the loop.
  buffer->Clear();
  buffer->mutable_split_nodes()->Reserve(static_cast<int>(nodes.size()));
  for (const auto& node : nodes) {
    // Comes back with no shifted cells, even when protobuf reuses a node from an earlier batch, so
    // the appending loop below starts from an empty list.
    auto* out = buffer->add_split_nodes();
    out->set_vertex_index(node.index);
    *out->mutable_destination() = point_to_proto(node.data.destination);
    for (bool shifted : node.data.shifted_cells) out->add_shifted_cells(shifted);
  }
  set_uuid_bytes(*buffer->mutable_id(), id);
}

void fill_cell_faces_buffer_msg(proto::CreateFeatureStream& item, std::uint64_t face_number,
                                const PartId& id, std::span<const kel_geometry::CellFace> faces) {
  auto* buffer = item.mutable_cell_faces_buffer();
  auto out = resized_for_overwrite(*buffer->mutable_cell_faces(), faces.size()).begin();
  // The assignment replaces the whole message, so nothing of a face from an earlier batch survives
  // and no clearing is needed.
  for (const auto& face : faces) *(out++) = cell_face_to_proto(face);
  set_uuid_bytes(*buffer->mutable_id(), id);
  buffer->set_face_number(face_number);
}

// `ints` appears on two levels: the outer call selects the IntBuffer as the value member, and the
// lambda reaches the repeated field inside it.
void fill_property_buffer(proto::CreateFeatureStream& item, const PartId& id,
                          std::span<const std::uint8_t> missing,
                          std::span<const std::int64_t> values) {
  fill_values(*property_item(item, id)->mutable_ints(), missing, values,
              [](proto::IntBuffer& buffer) { return buffer.mutable_ints(); });
}

// Doubles go to `floats`; single-precision values have their own member, `floats32`, so neither
// width is converted.
void fill_property_buffer(proto::CreateFeatureStream& item, const PartId& id,
                          std::span<const std::uint8_t> missing, std::span<const double> values) {
  fill_values(*property_item(item, id)->mutable_floats(), missing, values,
              [](proto::Float64Buffer& buffer) { return buffer.mutable_floats(); });
}

// The span needs real bool elements side by side, which a std::vector<bool> cannot provide.
void fill_property_buffer(proto::CreateFeatureStream& item, const PartId& id,
                          std::span<const std::uint8_t> missing, std::span<const bool> values) {
  fill_values(*property_item(item, id)->mutable_bools(), missing, values,
              [](proto::BoolBuffer& buffer) { return buffer.mutable_bools(); });
}

// Strings do not go through fill_values, since its copy_into handles only repeated fields of plain
// scalar values.
void fill_property_buffer(proto::CreateFeatureStream& item, const PartId& id,
                          std::span<const std::uint8_t> missing,
                          std::span<const std::string> values) {
  auto* buffer = property_item(item, id)->mutable_strings();
  // Keeps the cleared strings with their room: add_strings hands them out again.
  buffer->Clear();
  copy_missing(*buffer->mutable_missing(), missing);
  // Reserves the pointers to the strings, not their characters; assign grows a string only when
  // its new text exceeds the room it has.
  buffer->mutable_strings()->Reserve(static_cast<int>(values.size()));
  for (const auto& value : values) buffer->add_strings()->assign(value);
}

void fill_property_buffer(proto::CreateFeatureStream& item, const PartId& id,
                          std::span<const std::uint8_t> missing, std::span<const float> values) {
  fill_values(*property_item(item, id)->mutable_floats32(), missing, values,
              [](proto::Float32Buffer& buffer) { return buffer.mutable_floats(); });
}

void fill_property_buffer(proto::CreateFeatureStream& item, const PartId& id,
                          std::span<const std::uint8_t> missing,
                          std::span<const std::vector<std::int64_t>> values) {
  fill_vector_values(*property_item(item, id)->mutable_vec_ints(), missing, values,
                     [](proto::VecIntBuffer& b) { return b.add_ints(); });
}

void fill_property_buffer(proto::CreateFeatureStream& item, const PartId& id,
                          std::span<const std::uint8_t> missing,
                          std::span<const std::vector<double>> values) {
  fill_vector_values(*property_item(item, id)->mutable_vec_floats(), missing, values,
                     [](proto::VecFloat64Buffer& b) { return b.add_floats(); });
}

void fill_property_buffer(proto::CreateFeatureStream& item, const PartId& id,
                          std::span<const std::uint8_t> missing,
                          std::span<const std::vector<float>> values) {
  fill_vector_values(*property_item(item, id)->mutable_vec_floats32(), missing, values,
                     [](proto::VecFloat32Buffer& b) { return b.add_floats(); });
}

// The only overload whose inner vectors are bit-packed, and the reason fill_vector_values adds
// single elements rather than ranges.
void fill_property_buffer(proto::CreateFeatureStream& item, const PartId& id,
                          std::span<const std::uint8_t> missing,
                          std::span<const std::vector<bool>> values) {
  fill_vector_values(*property_item(item, id)->mutable_vec_bools(), missing, values,
                     [](proto::VecBoolBuffer& b) { return b.add_bools(); });
}

proto::CreateFeatureStream make_point_buffer_msg(const PartId& id,
                                                 std::span<const kel_geometry::Point> points) {
  return built([&](auto& item) { fill_point_buffer_msg(item, id, points); });
}

proto::CreateFeatureStream make_primitive_buffer_msg(
    const PartId& id, std::span<const std::array<std::uint64_t, 2>> segments) {
  return built([&](auto& item) { fill_primitive_buffer_msg(item, id, segments); });
}

proto::CreateFeatureStream make_primitive_buffer_msg(
    const PartId& id, std::span<const std::array<std::uint64_t, 3>> triangles) {
  return built([&](auto& item) { fill_primitive_buffer_msg(item, id, triangles); });
}

proto::CreateFeatureStream make_primitive_buffer_msg(
    const PartId& id, std::span<const std::array<std::uint64_t, 4>> tetrahedra) {
  return built([&](auto& item) { fill_primitive_buffer_msg(item, id, tetrahedra); });
}

proto::CreateFeatureStream make_flags_buffer_msg(const PartId& id,
                                                 std::span<const std::uint8_t> flags,
                                                 proto::FlagKind kind) {
  return built([&](auto& item) { fill_flags_buffer_msg(item, id, flags, kind); });
}

// Reads through the views in `batch`, so their arrays must still exist here; the returned item
// owns copies.
proto::CreateFeatureStream make_elevation_buffer_msg(const ElevationBatch& batch) {
  return built([&](auto& item) { fill_elevation_buffer_msg(item, batch); });
}

proto::CreateFeatureStream make_split_nodes_buffer_msg(
    const PartId& id, std::span<const kel_geometry::IndexedSplitNode> nodes) {
  return built([&](auto& item) { fill_split_nodes_buffer_msg(item, id, nodes); });
}

proto::CreateFeatureStream make_cell_faces_buffer_msg(
    std::uint64_t face_number, const PartId& id, std::span<const kel_geometry::CellFace> faces) {
  return built([&](auto& item) { fill_cell_faces_buffer_msg(item, face_number, id, faces); });
}

// Takes over the caller's string as it stands, without the conversion a PartId gets, so the id
// must already have the form to be sent.
proto::CreateFeatureStream make_footer_msg(std::string&& id) {
  proto::CreateFeatureStream item;
  item.mutable_footer()->set_id(std::move(id));
  return item;
}

// This and the following overloads give the file's private template a fixed set of value types.
// Each builds a new item; a caller that sends many batches saves allocations by refilling one with
// fill_property_buffer.
proto::CreateFeatureStream make_property_buffer(const PartId& id,
                                                std::span<const std::uint8_t> missing,
                                                std::span<const std::int64_t> values) {
  return make_property_item(id, missing, values);
}

proto::CreateFeatureStream make_property_buffer(const PartId& id,
                                                std::span<const std::uint8_t> missing,
                                                std::span<const double> values) {
  return make_property_item(id, missing, values);
}

proto::CreateFeatureStream make_property_buffer(const PartId& id,
                                                std::span<const std::uint8_t> missing,
                                                std::span<const bool> values) {
  return make_property_item(id, missing, values);
}

proto::CreateFeatureStream make_property_buffer(const PartId& id,
                                                std::span<const std::uint8_t> missing,
                                                std::span<const std::string> values) {
  return make_property_item(id, missing, values);
}

proto::CreateFeatureStream make_property_buffer(const PartId& id,
                                                std::span<const std::uint8_t> missing,
                                                std::span<const float> values) {
  return make_property_item(id, missing, values);
}

proto::CreateFeatureStream make_property_buffer(const PartId& id,
                                                std::span<const std::uint8_t> missing,
                                                std::span<const std::vector<std::int64_t>> values) {
  return make_property_item(id, missing, values);
}

proto::CreateFeatureStream make_property_buffer(const PartId& id,
                                                std::span<const std::uint8_t> missing,
                                                std::span<const std::vector<double>> values) {
  return make_property_item(id, missing, values);
}

proto::CreateFeatureStream make_property_buffer(const PartId& id,
                                                std::span<const std::uint8_t> missing,
                                                std::span<const std::vector<float>> values) {
  return make_property_item(id, missing, values);
}

proto::CreateFeatureStream make_property_buffer(const PartId& id,
                                                std::span<const std::uint8_t> missing,
                                                std::span<const std::vector<bool>> values) {
  return make_property_item(id, missing, values);
}

// All fields are at their protobuf defaults; the caller sets what it needs afterwards.
proto::Header header_default() {
  return {};
}

// The number is cast without a lookup, so the caller has to pass one that proto::GeometryType
// defines.
void set_header_feature_type(proto::Header& header, int geometry_type) {
  header.set_feature_type(static_cast<proto::GeometryType>(geometry_type));
}

}  // namespace kel_network
