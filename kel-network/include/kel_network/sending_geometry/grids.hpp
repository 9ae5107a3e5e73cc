// The sender of one voxet part: header with the grid's bound, orientation, region-flag names and
// elevation choice at construction; property values and heights in batches while the reader
// pushes; at flush the properties' remainders, the region-flag bytes in batches of 4096, the
// remaining heights and the footer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <kel_geometry/grid_bounds.hpp>
#include <kel_geometry/grids.hpp>
#include <optional>
#include <span>
#include <vector>

#include "kel_network/sending_geometry/elevation.hpp"
#include "kel_network/sending_geometry/header.hpp"
#include "kel_network/sending_geometry/property.hpp"

namespace kel_network::sending_geometry {

class GridSender {
 public:
  // A present `elevation` asks for heights; heights it already holds are sent as the first
  // ones, right after the header.
  [[nodiscard]] static std::expected<GridSender, ErrorReport> new_with_existing_sink(
      std::optional<GeometryMetadata> metadata, const UploadOptions& options,
      std::span<const UploadProperty> properties, const kel_geometry::GridBound& bound,
      const kel_geometry::GridOrientation& orientation,
      std::optional<kel_geometry::RegionFlags> region_flags,
      std::optional<kel_geometry::ElevationGrid> elevation, UploadSink sink,
      std::optional<PartId> belongs_to);

  // The height's id, or none when the voxet carries no heights (nothing is held then).
  [[nodiscard]] std::expected<std::optional<std::uint64_t>, ErrorReport> push_elevation_value(
      std::optional<double> height);
  [[nodiscard]] std::expected<std::uint64_t, ErrorReport> add_property_value(
      std::size_t property, kel_geometry::PropertyValue value) {
    return sending_geometry::add_property_value(properties_, property, std::move(value));
  }
  [[nodiscard]] std::expected<void, ErrorReport> add_float32_values(std::size_t property,
                                                                    std::span<const float> values) {
    return sending_geometry::add_float32_values(properties_, property, values);
  }

  [[nodiscard]] const PartId& id() const { return id_; }

  friend std::expected<void, ErrorReport> flush(GridSender sender);

 private:
  GridSender(PartId id, UploadSink sink, std::vector<Property> properties,
             std::optional<kel_geometry::RegionFlags> region_flags,
             std::optional<ElevationBuffer> elevation);

  PartId id_;
  UploadSink sink_;
  std::vector<Property> properties_;
  std::optional<kel_geometry::RegionFlags> region_flags_;
  std::optional<ElevationBuffer> elevation_;
};

[[nodiscard]] std::expected<void, ErrorReport> flush(GridSender sender);

// The region-flag bytes of a grid part in FlagsBuffer messages of at most 4096 bytes; shared by
// the voxet and SGrid senders.
[[nodiscard]] std::expected<void, ErrorReport> send_region_flags(kel_geometry::RegionFlags& flags,
                                                                 const PartId& id,
                                                                 const UploadSink& sink);

}  // namespace kel_network::sending_geometry
