// The in-memory geometry collection: keeps every part for local use (e.g. a navigation line).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kel_geometry/geometry_collection.hpp"
#include "kel_geometry/geometry_kinds.hpp"

namespace kel_geometry {

struct GeometryPart;

class SubdividedGeometry final : public GeometryCollection {
 public:
  // No parts; the header is new_geometry_header(source, properties) and is the template of
  // every part created later.
  SubdividedGeometry(const GeometrySource& source, std::vector<GeometryProperty> properties);
  SubdividedGeometry(const SubdividedGeometry&);
  SubdividedGeometry(SubdividedGeometry&&) noexcept;
  SubdividedGeometry& operator=(const SubdividedGeometry&);
  SubdividedGeometry& operator=(SubdividedGeometry&&) noexcept;
  ~SubdividedGeometry() override;

  // In creation order; nothing reorders or removes them.
  std::vector<GeometryPart> parts;
  GeometryHeader header;

  // A TIN's triangles may arrive before the points they name, so their indices are checked when
  // the part is complete: here, and before the next part is created (which then fails and adds
  // nothing). Whoever hands the collection on once the reader is done calls this.
  [[nodiscard]] std::expected<void, ErrorReport> complete_last_part() const;

  [[nodiscard]] std::expected<void, ErrorReport> create_pointset(AttributeList attributes) override;
  [[nodiscard]] std::expected<void, ErrorReport> create_multi_line(
      AttributeList attributes) override;
  [[nodiscard]] std::expected<void, ErrorReport> create_tin(AttributeList attributes) override;
  [[nodiscard]] std::expected<void, ErrorReport> create_tetrahedral(
      AttributeList attributes) override;
  [[nodiscard]] std::expected<void, ErrorReport> create_voxet(
      GridBound bound, GridOrientation orientation, std::optional<RegionFlags> region_flags,
      std::optional<ElevationGrid> elevation, AttributeList attributes) override;
  [[nodiscard]] std::expected<void, ErrorReport> create_sgrid(
      GridBound bound, std::optional<RegionFlags> region_flags, bool has_node_flags,
      std::vector<SplitFaceHeader> split_faces, PropertyAlignment property_alignment,
      AttributeList attributes) override;

  [[nodiscard]] std::expected<std::uint64_t, ErrorReport> push_point(const Point& point) override;
  [[nodiscard]] std::expected<std::uint64_t, ErrorReport> push_segment(
      const Segment& segment) override;
  [[nodiscard]] std::expected<std::uint64_t, ErrorReport> push_triangle(
      const Triangle& triangle) override;
  [[nodiscard]] std::expected<std::uint64_t, ErrorReport> push_tetrahedron(
      const Tetrahedron& tetrahedron) override;
  [[nodiscard]] std::expected<std::uint64_t, ErrorReport> add_property_value(
      std::size_t property, PropertyValue value) override;
  [[nodiscard]] std::expected<void, ErrorReport> reserve_elevations(std::uint64_t n) override;
  [[nodiscard]] std::expected<std::optional<std::uint64_t>, ErrorReport> push_elevation(
      std::optional<double> height) override;
  [[nodiscard]] std::expected<std::uint64_t, ErrorReport> push_sgrid_point(
      const Point& point) override;
  [[nodiscard]] std::expected<SplitNodeAdded, ErrorReport> add_sgrid_split_node(
      IndexedSplitNode node) override;
  [[nodiscard]] std::expected<std::uint64_t, ErrorReport> split_face_index(
      std::uint64_t len, bool sided, std::string face_name) override;
  [[nodiscard]] std::expected<bool, ErrorReport> add_sgrid_cell_face(
      std::uint64_t face_set, std::uint64_t cell_index, FaceOrientation face_orientation) override;
  [[nodiscard]] std::expected<std::optional<std::uint64_t>, ErrorReport> add_sgrid_node_flags(
      std::span<const std::uint8_t> element) override;

  void set_part_name(std::string_view name) override;

 private:
  GeometryHeader part_header(AttributeList attributes) const;
};

// One part of a collection, of exactly one kind, in this order of declaration.
struct GeometryPart {
  std::variant<PointSet, Tin, MultiLine, Tetrahedral, Voxet, SGrid, SubdividedGeometry> kind;
};

// The kind's name as the user reads it: "PointSet", "Tin", "MultiLine", ...
std::string_view part_kind_name(const GeometryPart& part);

// The last part for filling, or null when there is none; valid until the next create.
GeometryPart* last_part_mut(SubdividedGeometry& collection);

// Parts created from now on carry the new name; earlier parts keep theirs.
void set_part_name(SubdividedGeometry& collection, std::string_view name);

// The part's properties; for a nested collection those of its first part, or none.
std::span<GeometryProperty> part_properties(GeometryPart& part);

}  // namespace kel_geometry
