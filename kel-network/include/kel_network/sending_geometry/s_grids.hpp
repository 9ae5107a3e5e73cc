// The sender of one stratigraphic-grid part: node positions, node flags, split nodes and the
// cell faces of each split face in batches while the reader pushes; at flush the remaining
// positions, the properties' remainders, the region flags, the remaining node flags, split
// nodes and cell faces (per split face), and the footer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <kel_geometry/cell_faces.hpp>
#include <kel_geometry/grid_bounds.hpp>
#include <kel_geometry/grids.hpp>
#include <kel_geometry/properties.hpp>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "kel_network/sending_geometry/buffer.hpp"
#include "kel_network/sending_geometry/header.hpp"
#include "kel_network/sending_geometry/property.hpp"

namespace kel_network::sending_geometry {

inline constexpr std::string_view kSGridAlignmentMismatch =
    "Expected SGrid property alignment does not match property alignments.";
inline constexpr std::string_view kWrongFlagSize = "Wrong size of flag data";

class SGridSender {
 public:
  // Checks every declared property against the grid's alignment first: a mismatch fails with
  // kSGridAlignmentMismatch and nothing of the part is sent. Then sends the header.
  [[nodiscard]] static std::expected<SGridSender, ErrorReport> new_with_existing_sink(
      std::optional<GeometryMetadata> metadata, const UploadOptions& options,
      std::span<const UploadProperty> properties, const kel_geometry::GridBound& bound,
      std::optional<kel_geometry::RegionFlags> region_flags, bool has_node_flags, UploadSink sink,
      std::optional<PartId> belongs_to, std::vector<kel_geometry::SplitFaceHeader> split_faces,
      kel_geometry::PropertyAlignment property_alignment);

  [[nodiscard]] std::expected<std::uint64_t, ErrorReport> push_point(
      const kel_geometry::Point& point) {
    return points_.push(point);
  }
  // The flag bytes of one node: none when the grid has no node flags; otherwise the node's
  // index among the flagged nodes, or kWrongFlagSize for anything but 4 bytes (nothing held).
  [[nodiscard]] std::expected<std::optional<std::uint64_t>, ErrorReport> push_node_flags(
      std::span<const std::uint8_t> element);
  // The node's vertex index and the entry's id.
  [[nodiscard]] std::expected<std::pair<std::uint64_t, std::uint64_t>, ErrorReport> push_split_node(
      const kel_geometry::IndexedSplitNode& node);
  // The position of the first split face of that name; a name not given at construction is
  // "Unknown SplitFace (<name>) added to sending geometry.".
  [[nodiscard]] std::expected<std::uint64_t, ErrorReport> split_face_number(
      std::string_view face_name) const;
  // The same among the split faces of that sidedness only: a name may be declared both sided and
  // not sided, as two sets of faces.
  [[nodiscard]] std::expected<std::uint64_t, ErrorReport> split_face_number(
      std::string_view face_name, bool sided) const;
  // The cell face's id within its split face, or none when there is no split face at
  // `face_number` (nothing is pushed then).
  [[nodiscard]] std::expected<std::optional<std::uint64_t>, ErrorReport> push_split_face_cell(
      const kel_geometry::CellFace& face, std::uint64_t face_number);
  [[nodiscard]] std::expected<std::uint64_t, ErrorReport> add_property_value(
      std::size_t property, kel_geometry::PropertyValue value) {
    return sending_geometry::add_property_value(properties_, property, std::move(value));
  }
  [[nodiscard]] std::expected<void, ErrorReport> add_float32_values(std::size_t property,
                                                                    std::span<const float> values) {
    return sending_geometry::add_float32_values(properties_, property, values);
  }

  [[nodiscard]] const PartId& id() const { return id_; }

  friend std::expected<void, ErrorReport> flush(SGridSender sender);

 private:
  SGridSender(PartId id, UploadSink sink, std::vector<Property> properties,
              std::optional<kel_geometry::RegionFlags> region_flags, bool has_node_flags,
              std::vector<kel_geometry::SplitFaceHeader> split_faces);

  PartId id_;
  UploadSink sink_;
  std::vector<Property> properties_;
  std::optional<kel_geometry::RegionFlags> region_flags_;
  GeometryBuffer<kel_geometry::Point> points_;
  std::optional<GeometryBuffer<std::uint8_t>> node_flags_;
  GeometryBuffer<kel_geometry::IndexedSplitNode> split_nodes_;
  std::vector<kel_geometry::SplitFaceHeader> split_faces_;
  std::vector<GeometryBuffer<kel_geometry::CellFace>> cell_faces_;
};

[[nodiscard]] std::expected<void, ErrorReport> flush(SGridSender sender);

}  // namespace kel_network::sending_geometry
