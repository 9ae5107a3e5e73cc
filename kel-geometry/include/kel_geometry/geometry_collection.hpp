// The one interface through which every reader builds its geometry.
//
// Two implementations: the upload collection, which streams each part to the server while it is
// filled, and the in-memory SubdividedGeometry. Both agree on this: every successful create adds
// exactly one part after the earlier ones; its attributes are the given list completed from the
// collection's (merge_attributes); a failed call adds nothing. Readers fill only the part created
// last, through the operations below, which act on that part.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kel_geometry/geometry_kinds.hpp"
#include "kel_geometry/s_grids.hpp"

namespace kel_geometry {

class GeometryCollection {
 public:
  virtual ~GeometryCollection() = default;

  [[nodiscard]] virtual std::expected<void, ErrorReport> create_pointset(
      AttributeList attributes) = 0;
  [[nodiscard]] virtual std::expected<void, ErrorReport> create_multi_line(
      AttributeList attributes) = 0;
  [[nodiscard]] virtual std::expected<void, ErrorReport> create_tin(AttributeList attributes) = 0;
  [[nodiscard]] virtual std::expected<void, ErrorReport> create_tetrahedral(
      AttributeList attributes) = 0;
  [[nodiscard]] virtual std::expected<void, ErrorReport> create_voxet(
      GridBound bound, GridOrientation orientation, std::optional<RegionFlags> region_flags,
      std::optional<ElevationGrid> elevation, AttributeList attributes) = 0;
  [[nodiscard]] virtual std::expected<void, ErrorReport> create_sgrid(
      GridBound bound, std::optional<RegionFlags> region_flags, bool has_node_flags,
      std::vector<SplitFaceHeader> split_faces, PropertyAlignment property_alignment,
      AttributeList attributes) = 0;

  // The name the parts created from now on carry in their headers; earlier parts keep theirs. A
  // collection whose part headers carry a name of their own (the upload's, which is the
  // feature's) keeps that.
  virtual void set_part_name(std::string_view name) { static_cast<void>(name); }

  // Filling the last part. Each gives the new item's index; an operation that does not fit the
  // last part's kind, or a collection without parts, is an error.

  // Point sets, multi-lines, TINs and tetrahedral meshes.
  [[nodiscard]] virtual std::expected<std::uint64_t, ErrorReport> push_point(
      const Point& point) = 0;
  [[nodiscard]] virtual std::expected<std::uint64_t, ErrorReport> push_segment(
      const Segment& segment) = 0;
  [[nodiscard]] virtual std::expected<std::uint64_t, ErrorReport> push_triangle(
      const Triangle& triangle) = 0;
  [[nodiscard]] virtual std::expected<std::uint64_t, ErrorReport> push_tetrahedron(
      const Tetrahedron& tetrahedron) = 0;

  // The value of the property at `property` (declaration order) for the next element.
  [[nodiscard]] virtual std::expected<std::uint64_t, ErrorReport> add_property_value(
      std::size_t property, PropertyValue value) = 0;

  // Float32 values, every one present, for the next elements in turn: the same as adding each
  // with add_property_value, which is what this does unless a collection has a faster way. Stops
  // at the first value that fails, with that value's error.
  [[nodiscard]] virtual std::expected<void, ErrorReport> add_float32_values(
      std::size_t property, std::span<const float> values);

  // Voxets: heights, one per node; none when the voxet carries no heights.
  [[nodiscard]] virtual std::expected<void, ErrorReport> reserve_elevations(std::uint64_t n) = 0;
  [[nodiscard]] virtual std::expected<std::optional<std::uint64_t>, ErrorReport> push_elevation(
      std::optional<double> height) = 0;

  // Stratigraphic grids.
  [[nodiscard]] virtual std::expected<std::uint64_t, ErrorReport> push_sgrid_point(
      const Point& point) = 0;
  [[nodiscard]] virtual std::expected<SplitNodeAdded, ErrorReport> add_sgrid_split_node(
      IndexedSplitNode node) = 0;
  [[nodiscard]] virtual std::expected<std::uint64_t, ErrorReport> split_face_index(
      std::uint64_t len, bool sided, std::string face_name) = 0;
  [[nodiscard]] virtual std::expected<bool, ErrorReport> add_sgrid_cell_face(
      std::uint64_t face_set, std::uint64_t cell_index, FaceOrientation face_orientation) = 0;
  [[nodiscard]] virtual std::expected<std::optional<std::uint64_t>, ErrorReport>
  add_sgrid_node_flags(std::span<const std::uint8_t> element) = 0;

 protected:
  GeometryCollection() = default;
  GeometryCollection(const GeometryCollection&) = default;
  GeometryCollection(GeometryCollection&&) = default;
  GeometryCollection& operator=(const GeometryCollection&) = default;
  GeometryCollection& operator=(GeometryCollection&&) = default;
};

}  // namespace kel_geometry
