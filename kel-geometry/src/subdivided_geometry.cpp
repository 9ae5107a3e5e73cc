// Parts are created from the collection's header and filled through the last part only.
#include "kel_geometry/subdivided_geometry.hpp"

#include <fmt/format.h>

#include <array>

#include "kel_helper/numeric.hpp"

namespace kel_geometry {
namespace {

// Indexed by the position of the alternative in a part's kind, so the names must stay in the order
// of that variant and a new kind needs its name here.
constexpr std::array<std::string_view, 7> kind_names{
    "PointSet", "Tin", "MultiLine", "Tetrahedral", "Voxet", "SGrid", "SubdividedGeometry"};

// The action has to end in its preposition for the sentence to read: "push a point into" gives
// "Cannot push a point into the last part, which is a Voxet".
ErrorReport wrong_kind(std::string_view action, const GeometryPart& part) {
  return ErrorReport::message(
      fmt::format("Cannot {} the last part, which is a {}", action, part_kind_name(part)));
}

// The last part as one of the kinds an operation accepts.
template <typename... Kinds>
std::expected<std::variant<Kinds*...>, ErrorReport> last_part_of(SubdividedGeometry& collection,
                                                                 std::string_view action) {
  // Points into the collection's parts, so it must not be kept across a call that adds a part.
  GeometryPart* part = last_part_mut(collection);
  if (!part) return std::unexpected(ErrorReport(geometry_errors::EmptyCollection{}));
  // The optional tells "no match" apart from a match; a default variant would already hold a null
  // pointer of the first kind.
  std::optional<std::variant<Kinds*...>> found;
  (
      [&] {
        // The fold runs this once for each accepted kind. The part holds one alternative, so at
        // most one get_if succeeds, and the type of its pointer selects the slot in the result.
        if (auto* kind = std::get_if<Kinds>(&part->kind); kind && !found) found.emplace(kind);
      }(),
      ...);
  if (!found) return std::unexpected(wrong_kind(action, *part));
  return *found;
}

// The single-kind form: it unwraps the one-entry variant and passes errors on unchanged, so both
// forms report an empty collection or a wrong kind alike.
template <typename Kind>
std::expected<Kind*, ErrorReport> last_part_as(SubdividedGeometry& collection,
                                               std::string_view action) {
  auto part = last_part_of<Kind>(collection, action);
  if (!part) return std::unexpected(std::move(part.error()));
  return std::get<Kind*>(*part);
}

}  // namespace

// The properties given here serve as the pattern that part_header copies into each new part.
SubdividedGeometry::SubdividedGeometry(const GeometrySource& source,
                                       std::vector<GeometryProperty> properties)
    : header(new_geometry_header(source, std::move(properties))) {}

// A part's kind can itself be a SubdividedGeometry, so the type is recursive. Defaulting these
// outside the class lets them be generated where the member types are complete.
SubdividedGeometry::SubdividedGeometry(const SubdividedGeometry&) = default;
SubdividedGeometry::SubdividedGeometry(SubdividedGeometry&&) noexcept = default;
SubdividedGeometry& SubdividedGeometry::operator=(const SubdividedGeometry&) = default;
SubdividedGeometry& SubdividedGeometry::operator=(SubdividedGeometry&&) noexcept = default;
SubdividedGeometry::~SubdividedGeometry() = default;

void SubdividedGeometry::set_part_name(std::string_view name) {
  // The qualification is needed: inside the class the plain name finds the member and hides the
  // free function. The calls below that carry the namespace do so for the same reason.
  kel_geometry::set_part_name(*this, name);
}

// Builds a part's header from the collection's current one. Attributes given for the part win, and
// the collection's fill those that are not set or absent. Since the name is copied, a later
// set_part_name does not reach parts that already exist.
GeometryHeader SubdividedGeometry::part_header(AttributeList attributes) const {
  return GeometryHeader{header.origin, header.name, header.properties,
                        merge_attributes(header.attributes, std::move(attributes)),
                        header.z_axis_type};
}

// Pushes reach only the last part, so that part is checked before a new one takes its place. If
// the check fails, its error is returned and nothing is added; the other create methods begin the
// same way.
std::expected<void, ErrorReport> SubdividedGeometry::create_pointset(AttributeList attributes) {
  if (auto complete = complete_last_part(); !complete) return complete;
  parts.push_back(GeometryPart{PointSet{{}, part_header(std::move(attributes))}});
  return {};
}

std::expected<void, ErrorReport> SubdividedGeometry::create_multi_line(AttributeList attributes) {
  if (auto complete = complete_last_part(); !complete) return complete;
  parts.push_back(GeometryPart{MultiLine{{}, {}, part_header(std::move(attributes))}});
  return {};
}

// The new tin starts without points and triangles. Its triangles are checked as a whole when the
// next part is created.
std::expected<void, ErrorReport> SubdividedGeometry::create_tin(AttributeList attributes) {
  if (auto complete = complete_last_part(); !complete) return complete;
  parts.push_back(GeometryPart{Tin{{}, {}, part_header(std::move(attributes))}});
  return {};
}

std::expected<void, ErrorReport> SubdividedGeometry::create_tetrahedral(AttributeList attributes) {
  if (auto complete = complete_last_part(); !complete) return complete;
  parts.push_back(GeometryPart{Tetrahedral{{}, {}, part_header(std::move(attributes))}});
  return {};
}

std::expected<void, ErrorReport> SubdividedGeometry::create_voxet(
    GridBound bound, GridOrientation orientation, std::optional<RegionFlags> region_flags,
    std::optional<ElevationGrid> elevation, AttributeList attributes) {
  if (auto complete = complete_last_part(); !complete) return complete;
  // The region flags and elevation are stored as passed; heights pushed afterwards go to this
  // elevation member.
  parts.push_back(GeometryPart{Voxet{bound, std::move(orientation), std::move(region_flags),
                                     std::move(elevation), part_header(std::move(attributes))}});
  return {};
}

// Three things can fail in turn: the check of the previous part, the size of the bound, and the
// alignment test in new_sgrid. The part is appended last, so after a failure the collection has
// the same parts as before.
std::expected<void, ErrorReport> SubdividedGeometry::create_sgrid(
    GridBound bound, std::optional<RegionFlags> region_flags, bool has_node_flags,
    std::vector<SplitFaceHeader> split_faces, PropertyAlignment property_alignment,
    AttributeList attributes) {
  if (auto complete = complete_last_part(); !complete) return complete;
  const auto node_count = grid_bound_size(bound);
  if (!node_count) return std::unexpected(std::move(node_count.error()));
  std::vector<Point> points;
  // The node count serves only this reservation; the points themselves arrive later through
  // push_sgrid_point.
  kel_helper::reserve_hint(points, *node_count);
  std::vector<SplitFace> faces;
  // Only the number of announced split faces is used here. The face sets come into being in
  // split_face_index, when their name and sidedness are first asked for.
  kel_helper::reserve_hint(faces, split_faces.size());
  auto grid =
      new_sgrid(part_header(std::move(attributes)), bound, std::move(points),
                std::move(region_flags), has_node_flags, {}, std::move(faces), property_alignment);
  if (!grid) return std::unexpected(std::move(grid.error()));
  parts.push_back(GeometryPart{std::move(*grid)});
  return {};
}

std::expected<std::uint64_t, ErrorReport> SubdividedGeometry::push_point(const Point& point) {
  // These four kinds each have a points member, so one generic lambda serves them all. An SGrid is
  // refused here and takes its nodes through push_sgrid_point.
  auto part = last_part_of<PointSet, MultiLine, Tin, Tetrahedral>(*this, "push a point into");
  if (!part) return std::unexpected(std::move(part.error()));
  return std::visit([&](auto* kind) { return push_vertex(kind->points, point); }, *part);
}

std::expected<std::uint64_t, ErrorReport> SubdividedGeometry::push_segment(const Segment& segment) {
  auto line = last_part_as<MultiLine>(*this, "push a segment into");
  if (!line) return std::unexpected(std::move(line.error()));
  // The first star unwraps the expected, the second follows the pointer to the part.
  return kel_geometry::push_segment(**line, segment);
}

std::expected<std::uint64_t, ErrorReport> SubdividedGeometry::push_triangle(
    const Triangle& triangle) {
  auto tin = last_part_as<Tin>(*this, "push a triangle into");
  if (!tin) return std::unexpected(std::move(tin.error()));
  return append_triangle(**tin, triangle);
}

// Looking at the last part is enough, as each earlier one passed this check before its successor
// was added. Kinds other than Tin have nothing to check, and an empty collection passes so that
// the first create call can succeed. No create call follows the final part, so it is checked only
// if this is called once more at the end.
std::expected<void, ErrorReport> SubdividedGeometry::complete_last_part() const {
  if (parts.empty()) return {};
  if (const auto* tin = std::get_if<Tin>(&parts.back().kind)) return check_triangles(*tin);
  return {};
}

std::expected<std::uint64_t, ErrorReport> SubdividedGeometry::push_tetrahedron(
    const Tetrahedron& tetrahedron) {
  auto mesh = last_part_as<Tetrahedral>(*this, "push a tetrahedron into");
  if (!mesh) return std::unexpected(std::move(mesh.error()));
  return kel_geometry::push_tetrahedron(**mesh, tetrahedron);
}

// The property is a position in the last part's own list, and the value goes into that part's
// column; the collection's header columns stay untouched.
std::expected<std::uint64_t, ErrorReport> SubdividedGeometry::add_property_value(
    std::size_t property, PropertyValue value) {
  GeometryPart* part = last_part_mut(*this);
  if (!part) return std::unexpected(ErrorReport(geometry_errors::EmptyCollection{}));
  const auto properties = part_properties(*part);
  // Also catches a nested collection without parts, whose list is empty, so that no position is
  // valid.
  if (property >= properties.size()) {
    return std::unexpected(ErrorReport(geometry_errors::PropertyNotFound{}));
  }
  // The span views the part's own storage, so the push changes the part itself. A value of the
  // wrong type comes back as an error.
  return push_property_value(properties[property].data, std::move(value));
}

std::expected<void, ErrorReport> SubdividedGeometry::reserve_elevations(std::uint64_t n) {
  auto voxet = last_part_as<Voxet>(*this, "reserve heights in");
  if (!voxet) return std::unexpected(std::move(voxet.error()));
  kel_geometry::reserve_elevations((*voxet)->elevation, n);
  return {};
}

std::expected<std::optional<std::uint64_t>, ErrorReport> SubdividedGeometry::push_elevation(
    std::optional<double> height) {
  auto voxet = last_part_as<Voxet>(*this, "push a height into");
  if (!voxet) return std::unexpected(std::move(voxet.error()));
  return kel_geometry::push_elevation((*voxet)->elevation, height);
}

// Fills the last SGrid in call order; the returned position is the node's index in that grid.
std::expected<std::uint64_t, ErrorReport> SubdividedGeometry::push_sgrid_point(const Point& point) {
  auto grid = last_part_as<SGrid>(*this, "push a node position into");
  if (!grid) return std::unexpected(std::move(grid.error()));
  return kel_geometry::push_sgrid_point(**grid, point);
}

std::expected<SplitNodeAdded, ErrorReport> SubdividedGeometry::add_sgrid_split_node(
    IndexedSplitNode node) {
  auto grid = last_part_as<SGrid>(*this, "add a split node to");
  if (!grid) return std::unexpected(std::move(grid.error()));
  return kel_geometry::add_sgrid_split_node(**grid, std::move(node));
}

// The number returned is what add_sgrid_cell_face expects as face_set. It belongs to the last part
// only, since each SGrid numbers its face sets from 0.
std::expected<std::uint64_t, ErrorReport> SubdividedGeometry::split_face_index(
    std::uint64_t len, bool sided, std::string face_name) {
  auto grid = last_part_as<SGrid>(*this, "add a split face to");
  if (!grid) return std::unexpected(std::move(grid.error()));
  return kel_geometry::split_face_index(**grid, len, sided, std::move(face_name));
}

// Callers have two results to test: an error means that the last part is no SGrid, while a false
// inside a success means that face_set does not exist.
std::expected<bool, ErrorReport> SubdividedGeometry::add_sgrid_cell_face(
    std::uint64_t face_set, std::uint64_t cell_index, FaceOrientation face_orientation) {
  auto grid = last_part_as<SGrid>(*this, "add a cell face to");
  if (!grid) return std::unexpected(std::move(grid.error()));
  return kel_geometry::add_sgrid_cell_face(**grid, face_set, cell_index, face_orientation);
}

// An empty optional means the grid keeps no node flags; an error means the wrong part or a refused
// element.
std::expected<std::optional<std::uint64_t>, ErrorReport> SubdividedGeometry::add_sgrid_node_flags(
    std::span<const std::uint8_t> element) {
  auto grid = last_part_as<SGrid>(*this, "add node flags to");
  if (!grid) return std::unexpected(std::move(grid.error()));
  return kel_geometry::add_sgrid_node_flags(**grid, element);
}

// The view refers to a string literal, so it stays valid after the part is gone.
std::string_view part_kind_name(const GeometryPart& part) {
  return kind_names[part.kind.index()];
}

// Returns null for an empty collection. The pointer is only good until the next part is added,
// since growing the storage may move the parts.
GeometryPart* last_part_mut(SubdividedGeometry& collection) {
  return collection.parts.empty() ? nullptr : &collection.parts.back();
}

void set_part_name(SubdividedGeometry& collection, std::string_view name) {
  collection.header.name = std::string(name);
}

// For a nested collection the list of its first part stands for the whole, found by recursion
// through further levels; its other parts are not consulted. The span is a view and must not
// outlive the part.
std::span<GeometryProperty> part_properties(GeometryPart& part) {
  return std::visit(
      [](auto& kind) -> std::span<GeometryProperty> {
        // The decay is needed because decltype(kind) is a reference type, which would never equal
        // the plain class.
        if constexpr (std::is_same_v<std::decay_t<decltype(kind)>, SubdividedGeometry>) {
          if (kind.parts.empty()) return {};
          return part_properties(kind.parts.front());
        } else {
          return kind.header.properties;
        }
      },
      part.kind);
}

}  // namespace kel_geometry
