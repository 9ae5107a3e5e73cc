// The collection a reader process fills: every operation is sent to the import, in batches, and
// the import replays them on the collection its caller opened, which checks them there.
#pragma once

#include <cstdint>
#include <vector>

#include "kel_geometry/geometry_collection.hpp"
#include "wire/gis_reader.pb.h"

namespace kel_parsers::gis_reader {

// Stands in for the import's collection inside the reader. It never waits for an answer: it
// returns indices from its own counters, which match the import's as long as the import accepts
// the same operations in the same order. An error the import finds on replay is therefore not seen
// by the code filling this object. The destructor sends nothing, so the owner must call flush()
// after the last operation.
class RelayedCollection final : public kel_geometry::GeometryCollection {
 public:
  // The properties it declares, which the import's collection declared too.
  explicit RelayedCollection(std::size_t properties) : property_values_(properties, 0) {}

  // Starts a new part, so the indices returned by later pushes count from 0 again. The same holds
  // for create_multi_line.
  [[nodiscard]] std::expected<void, kel_geometry::ErrorReport> create_pointset(
      kel_geometry::AttributeList attributes) override;
  [[nodiscard]] std::expected<void, kel_geometry::ErrorReport> create_multi_line(
      kel_geometry::AttributeList attributes) override;
  // Has no result to return; the name travels as an operation in its place among the others, so it
  // must follow the creation of the part it names.
  void set_part_name(std::string_view name) override;
  // Returns the point's zero-based index in the current part, which is what push_segment's indices
  // refer to.
  [[nodiscard]] std::expected<std::uint64_t, kel_geometry::ErrorReport> push_point(
      const kel_geometry::Point& point) override;
  [[nodiscard]] std::expected<std::uint64_t, kel_geometry::ErrorReport> push_segment(
      const kel_geometry::Segment& segment) override;
  // Returns the value's zero-based position among this property's values in the current part:
  // after two values of property 0, the first value of property 1 still gives 0. List values are
  // refused.
  [[nodiscard]] std::expected<std::uint64_t, kel_geometry::ErrorReport> add_property_value(
      std::size_t property, kel_geometry::PropertyValue value) override;

  // The GDAL-based readers build no other kind of part.
  [[nodiscard]] std::expected<void, kel_geometry::ErrorReport> create_tin(
      kel_geometry::AttributeList attributes) override;
  [[nodiscard]] std::expected<void, kel_geometry::ErrorReport> create_tetrahedral(
      kel_geometry::AttributeList attributes) override;
  [[nodiscard]] std::expected<void, kel_geometry::ErrorReport> create_voxet(
      kel_geometry::GridBound bound, kel_geometry::GridOrientation orientation,
      std::optional<kel_geometry::RegionFlags> region_flags,
      std::optional<kel_geometry::ElevationGrid> elevation,
      kel_geometry::AttributeList attributes) override;
  [[nodiscard]] std::expected<void, kel_geometry::ErrorReport> create_sgrid(
      kel_geometry::GridBound bound, std::optional<kel_geometry::RegionFlags> region_flags,
      bool has_node_flags, std::vector<kel_geometry::SplitFaceHeader> split_faces,
      kel_geometry::PropertyAlignment property_alignment,
      kel_geometry::AttributeList attributes) override;
  [[nodiscard]] std::expected<std::uint64_t, kel_geometry::ErrorReport> push_triangle(
      const kel_geometry::Triangle& triangle) override;
  [[nodiscard]] std::expected<std::uint64_t, kel_geometry::ErrorReport> push_tetrahedron(
      const kel_geometry::Tetrahedron& tetrahedron) override;
  [[nodiscard]] std::expected<void, kel_geometry::ErrorReport> reserve_elevations(
      std::uint64_t n) override;
  [[nodiscard]] std::expected<std::optional<std::uint64_t>, kel_geometry::ErrorReport>
  push_elevation(std::optional<double> height) override;
  [[nodiscard]] std::expected<std::uint64_t, kel_geometry::ErrorReport> push_sgrid_point(
      const kel_geometry::Point& point) override;
  [[nodiscard]] std::expected<kel_geometry::SplitNodeAdded, kel_geometry::ErrorReport>
  add_sgrid_split_node(kel_geometry::IndexedSplitNode node) override;
  [[nodiscard]] std::expected<std::uint64_t, kel_geometry::ErrorReport> split_face_index(
      std::uint64_t len, bool sided, std::string face_name) override;
  [[nodiscard]] std::expected<bool, kel_geometry::ErrorReport> add_sgrid_cell_face(
      std::uint64_t face_set, std::uint64_t cell_index,
      kel_geometry::FaceOrientation face_orientation) override;
  [[nodiscard]] std::expected<std::optional<std::uint64_t>, kel_geometry::ErrorReport>
  add_sgrid_node_flags(std::span<const std::uint8_t> element) override;

  // Sends what is not sent yet.
  void flush();

 private:
  ::kq::gis_wire::PartOperation& next_operation(std::size_t bytes);
  // Resets the per-part counters; to be called once for each part created, after its operation is
  // queued.
  void start_part();

  ::kq::gis_wire::PartOperations batch_;
  // An estimate of the batch's encoded size, from payloads and the fixed costs of points and
  // segments. Protobuf's own framing is not counted, so it serves to decide when to flush and not
  // as an exact length.
  std::size_t batch_bytes_ = 0;
  // The open run of points or segments, which the next of its kind extends.
  ::kq::gis_wire::Coordinates* points_ = nullptr;
  ::kq::gis_wire::Indices* segments_ = nullptr;
  bool has_part_ = false;
  // Points pushed since the part was created, which is also the next point's index.
  std::uint64_t points_in_part_ = 0;
  // The same count for segments, kept apart because the two are numbered independently.
  std::uint64_t segments_in_part_ = 0;
  // One count per declared property, sized at construction; the entries restart with each part
  // while the size stays.
  std::vector<std::uint64_t> property_values_;
};

}  // namespace kel_parsers::gis_reader
