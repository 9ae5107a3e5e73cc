// The sender of one mesh part, one instance per primitive: multi-lines (segments), TINs
// (triangles) and tetrahedral meshes (tetrahedra). Header at construction; points, primitives
// and property values in batches while the reader pushes; at flush the remaining points, then
// the remaining primitives, the properties' remainders and the footer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "kel_network/sending_geometry/buffer.hpp"
#include "kel_network/sending_geometry/header.hpp"
#include "kel_network/sending_geometry/property.hpp"

namespace kel_network::sending_geometry {

template <std::size_t Corners>
class MeshSender {
 public:
  using Primitive = std::array<std::uint64_t, Corners>;

  // Sends the part's header with the given feature type before it returns.
  [[nodiscard]] static std::expected<MeshSender, ErrorReport> new_with_existing_sink(
      std::optional<GeometryMetadata> metadata, const UploadOptions& options,
      std::span<const UploadProperty> properties, proto::GeometryType feature_type, UploadSink sink,
      std::optional<PartId> belongs_to);

  [[nodiscard]] std::expected<std::uint64_t, ErrorReport> push_point(
      const kel_geometry::Point& point) {
    return points_.push(point);
  }
  // The indices are ids that push_point gave for this part.
  [[nodiscard]] std::expected<std::uint64_t, ErrorReport> push_primitive(
      const Primitive& primitive) {
    return primitives_.push(primitive);
  }
  [[nodiscard]] std::expected<std::uint64_t, ErrorReport> add_property_value(
      std::size_t property, kel_geometry::PropertyValue value) {
    return sending_geometry::add_property_value(properties_, property, std::move(value));
  }
  [[nodiscard]] std::expected<void, ErrorReport> add_float32_values(std::size_t property,
                                                                    std::span<const float> values) {
    return sending_geometry::add_float32_values(properties_, property, values);
  }

  [[nodiscard]] const PartId& id() const { return id_; }

  [[nodiscard]] friend std::expected<void, ErrorReport> flush(MeshSender sender) {
    return flush_mesh(std::move(sender));
  }

 private:
  MeshSender(PartId id, UploadSink sink, std::vector<Property> properties);
  static std::expected<void, ErrorReport> flush_mesh(MeshSender sender);

  PartId id_;
  UploadSink sink_;
  GeometryBuffer<kel_geometry::Point> points_;
  GeometryBuffer<Primitive> primitives_;
  std::vector<Property> properties_;
};

using MultiLineSender = MeshSender<2>;
using TinSender = MeshSender<3>;
using TetrahedralSender = MeshSender<4>;

extern template class MeshSender<2>;
extern template class MeshSender<3>;
extern template class MeshSender<4>;

}  // namespace kel_network::sending_geometry
