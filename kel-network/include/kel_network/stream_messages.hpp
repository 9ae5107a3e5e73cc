// Builders of upload stream items. Each takes the id of a geometry part and one batch of
// geometry-model values, copies the batch once, and returns a complete item; the caller may
// reuse its batch storage as soon as the builder returns.
//
// Every batch builder also comes as a `fill_` form that writes into an item the caller keeps.
// Whatever the item held before is replaced, but the sub-messages and value storage of an
// earlier batch of the same kind are reused: a stream of batches through recycled items
// allocates nothing per point, segment or value. A filled item encodes to exactly the bytes of
// the item the `make_` form returns.
#pragma once

#include <array>
#include <cstdint>
#include <kel_geometry/cell_faces.hpp>
#include <kel_geometry/records.hpp>
#include <span>
#include <string>
#include <vector>

#include "kel_upload_stream.pb.h"

namespace kel_network {

// A geometry's UUID, 16 bytes in RFC 4122 byte order.
using PartId = std::array<std::uint8_t, 16>;

// Replaces the field's bytes by a fresh copy of the id.
void set_uuid_bytes(std::string& field, const PartId& id);
[[nodiscard]] std::string uuid_bytes(const PartId& id);

// One batch of node heights: a missing height holds 0.0 and its flag is 1.
struct ElevationBatch {
  PartId id{};
  std::span<const std::uint8_t> missing;
  std::span<const double> heights;
};

[[nodiscard]] ElevationBatch new_elevation_buffer(const PartId& id,
                                                  std::span<const std::uint8_t> missing,
                                                  std::span<const double> heights);

[[nodiscard]] proto::CreateFeatureStream make_point_buffer_msg(
    const PartId& id, std::span<const kel_geometry::Point> points);
[[nodiscard]] proto::CreateFeatureStream make_primitive_buffer_msg(
    const PartId& id, std::span<const std::array<std::uint64_t, 2>> segments);
[[nodiscard]] proto::CreateFeatureStream make_primitive_buffer_msg(
    const PartId& id, std::span<const std::array<std::uint64_t, 3>> triangles);
[[nodiscard]] proto::CreateFeatureStream make_primitive_buffer_msg(
    const PartId& id, std::span<const std::array<std::uint64_t, 4>> tetrahedra);
[[nodiscard]] proto::CreateFeatureStream make_flags_buffer_msg(const PartId& id,
                                                               std::span<const std::uint8_t> flags,
                                                               proto::FlagKind kind);
// data is always present.
[[nodiscard]] proto::CreateFeatureStream make_elevation_buffer_msg(const ElevationBatch& batch);
// destination is always present, also at the origin.
[[nodiscard]] proto::CreateFeatureStream make_split_nodes_buffer_msg(
    const PartId& id, std::span<const kel_geometry::IndexedSplitNode> nodes);
[[nodiscard]] proto::CreateFeatureStream make_cell_faces_buffer_msg(
    std::uint64_t face_number, const PartId& id, std::span<const kel_geometry::CellFace> faces);
// id is the part id already written as 16 bytes (set_uuid_bytes); it is moved, not copied.
[[nodiscard]] proto::CreateFeatureStream make_footer_msg(std::string&& id);

// One batch of one property. missing holds one byte per value (1 = absent); property_number is
// left 0 for the property's sender to set.
[[nodiscard]] proto::CreateFeatureStream make_property_buffer(const PartId& id,
                                                              std::span<const std::uint8_t> missing,
                                                              std::span<const std::int64_t> values);
[[nodiscard]] proto::CreateFeatureStream make_property_buffer(const PartId& id,
                                                              std::span<const std::uint8_t> missing,
                                                              std::span<const double> values);
[[nodiscard]] proto::CreateFeatureStream make_property_buffer(const PartId& id,
                                                              std::span<const std::uint8_t> missing,
                                                              std::span<const bool> values);
[[nodiscard]] proto::CreateFeatureStream make_property_buffer(const PartId& id,
                                                              std::span<const std::uint8_t> missing,
                                                              std::span<const std::string> values);
[[nodiscard]] proto::CreateFeatureStream make_property_buffer(const PartId& id,
                                                              std::span<const std::uint8_t> missing,
                                                              std::span<const float> values);
[[nodiscard]] proto::CreateFeatureStream make_property_buffer(
    const PartId& id, std::span<const std::uint8_t> missing,
    std::span<const std::vector<std::int64_t>> values);
[[nodiscard]] proto::CreateFeatureStream make_property_buffer(
    const PartId& id, std::span<const std::uint8_t> missing,
    std::span<const std::vector<double>> values);
[[nodiscard]] proto::CreateFeatureStream make_property_buffer(
    const PartId& id, std::span<const std::uint8_t> missing,
    std::span<const std::vector<float>> values);
[[nodiscard]] proto::CreateFeatureStream make_property_buffer(
    const PartId& id, std::span<const std::uint8_t> missing,
    std::span<const std::vector<bool>> values);

void fill_point_buffer_msg(proto::CreateFeatureStream& item, const PartId& id,
                           std::span<const kel_geometry::Point> points);
void fill_primitive_buffer_msg(proto::CreateFeatureStream& item, const PartId& id,
                               std::span<const std::array<std::uint64_t, 2>> segments);
void fill_primitive_buffer_msg(proto::CreateFeatureStream& item, const PartId& id,
                               std::span<const std::array<std::uint64_t, 3>> triangles);
void fill_primitive_buffer_msg(proto::CreateFeatureStream& item, const PartId& id,
                               std::span<const std::array<std::uint64_t, 4>> tetrahedra);
void fill_flags_buffer_msg(proto::CreateFeatureStream& item, const PartId& id,
                           std::span<const std::uint8_t> flags, proto::FlagKind kind);
void fill_elevation_buffer_msg(proto::CreateFeatureStream& item, const ElevationBatch& batch);
void fill_split_nodes_buffer_msg(proto::CreateFeatureStream& item, const PartId& id,
                                 std::span<const kel_geometry::IndexedSplitNode> nodes);
void fill_cell_faces_buffer_msg(proto::CreateFeatureStream& item, std::uint64_t face_number,
                                const PartId& id, std::span<const kel_geometry::CellFace> faces);
void fill_property_buffer(proto::CreateFeatureStream& item, const PartId& id,
                          std::span<const std::uint8_t> missing,
                          std::span<const std::int64_t> values);
void fill_property_buffer(proto::CreateFeatureStream& item, const PartId& id,
                          std::span<const std::uint8_t> missing, std::span<const double> values);
void fill_property_buffer(proto::CreateFeatureStream& item, const PartId& id,
                          std::span<const std::uint8_t> missing, std::span<const bool> values);
void fill_property_buffer(proto::CreateFeatureStream& item, const PartId& id,
                          std::span<const std::uint8_t> missing,
                          std::span<const std::string> values);
void fill_property_buffer(proto::CreateFeatureStream& item, const PartId& id,
                          std::span<const std::uint8_t> missing, std::span<const float> values);
void fill_property_buffer(proto::CreateFeatureStream& item, const PartId& id,
                          std::span<const std::uint8_t> missing,
                          std::span<const std::vector<std::int64_t>> values);
void fill_property_buffer(proto::CreateFeatureStream& item, const PartId& id,
                          std::span<const std::uint8_t> missing,
                          std::span<const std::vector<double>> values);
void fill_property_buffer(proto::CreateFeatureStream& item, const PartId& id,
                          std::span<const std::uint8_t> missing,
                          std::span<const std::vector<float>> values);
void fill_property_buffer(proto::CreateFeatureStream& item, const PartId& id,
                          std::span<const std::uint8_t> missing,
                          std::span<const std::vector<bool>> values);

// Every field zero, empty or absent.
[[nodiscard]] proto::Header header_default();
// The number is stored unchanged.
void set_header_feature_type(proto::Header& header, int geometry_type);

}  // namespace kel_network
