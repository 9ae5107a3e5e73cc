// The sender of one point-set part: header at construction, points and property values in
// batches while the reader pushes, and at flush the remaining points, the properties' remainders
// and the footer.
#pragma once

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

class PointsSender {
 public:
  // Sends the part's header (feature type PointSet) before it returns.
  [[nodiscard]] static std::expected<PointsSender, ErrorReport> new_with_existing_sink(
      std::optional<GeometryMetadata> metadata, const UploadOptions& options,
      std::span<const UploadProperty> properties, UploadSink sink,
      std::optional<PartId> belongs_to);

  [[nodiscard]] std::expected<std::uint64_t, ErrorReport> push_point(
      const kel_geometry::Point& point) {
    return points_.push(point);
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
  [[nodiscard]] std::span<const Property> properties() const { return properties_; }

  // Remaining points, the properties' remainders, the footer; consumes the sender. No footer
  // follows an error.
  friend std::expected<void, ErrorReport> flush(PointsSender sender);

 private:
  PointsSender(PartId id, UploadSink sink, std::vector<Property> properties);

  PartId id_;
  UploadSink sink_;
  GeometryBuffer<kel_geometry::Point> points_;
  std::vector<Property> properties_;
};

[[nodiscard]] std::expected<void, ErrorReport> flush(PointsSender sender);

}  // namespace kel_network::sending_geometry
