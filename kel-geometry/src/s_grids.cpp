// The in-memory side of stratigraphic-grid building; it never waits.
#include "kel_geometry/s_grids.hpp"

#include <algorithm>

namespace kel_geometry {

// Requires each property in the header to have the grid's own alignment; a header without
// properties passes. The test runs before the arguments are moved into the grid.
std::expected<SGrid, ErrorReport> new_sgrid(GeometryHeader header, GridBound bound,
                                            std::vector<Point> points,
                                            std::optional<RegionFlags> region_flags,
                                            bool has_node_flags,
                                            std::vector<IndexedSplitNode> split_nodes,
                                            std::vector<SplitFace> split_faces,
                                            PropertyAlignment property_alignment) {
  const bool aligned = std::all_of(
      header.properties.begin(), header.properties.end(),
      [&](const GeometryProperty& property) { return property.alignment == property_alignment; });
  if (!aligned) {
    return std::unexpected(ErrorReport::message(
        "Expected SGrid property alignment does not match property alignments."));
  }
  std::optional<NodeFlags> node_flags;
  // The result is dereferenced without a test, so node_flag_element_size must be a size that
  // new_node_flags accepts.
  if (has_node_flags) node_flags = *new_node_flags(node_flag_element_size);
  return SGrid{bound,
               std::move(points),
               std::move(node_flags),
               std::move(region_flags),
               std::move(split_nodes),
               std::move(split_faces),
               property_alignment,
               std::move(header)};
}

// Returns the zero-based position of the new point; the number of points is not compared with the
// grid's bound.
std::uint64_t push_sgrid_point(SGrid& grid, const Point& point) {
  grid.points.push_back(point);
  return grid.points.size() - 1;
}

SplitNodeAdded add_sgrid_split_node(SGrid& grid, IndexedSplitNode node) {
  // Read before the node is moved from on the next line.
  const std::uint64_t index = node.index;
  grid.split_nodes.push_back(std::move(node));
  // The second field is the number of split nodes after the push, not a position: the first node
  // added reports 1.
  return SplitNodeAdded{index, grid.split_nodes.size()};
}

// Finds a face set by name and sidedness together, or creates it. "F1" sided gets 0, "F1" unsided
// then gets 1, and asking for "F1" sided again returns 0. The len argument matters only on
// creation and is ignored for a set that exists.
std::uint64_t split_face_index(SGrid& grid, std::uint64_t len, bool sided, std::string face_name) {
  const auto found = std::find_if(
      grid.split_faces.begin(), grid.split_faces.end(),
      [&](const SplitFace& face) { return face.sided == sided && face.face_name == face_name; });
  if (found != grid.split_faces.end()) return found - grid.split_faces.begin();
  grid.split_faces.push_back(new_split_face(sided, std::move(face_name), len));
  return grid.split_faces.size() - 1;
}

// An unknown face_set returns false and changes nothing. Otherwise both vectors grow together, so
// entry i of one belongs to entry i of the other.
bool add_sgrid_cell_face(SGrid& grid, std::uint64_t face_set, std::uint64_t cell_index,
                         FaceOrientation face_orientation) {
  if (face_set >= grid.split_faces.size()) return false;
  SplitFace& face = grid.split_faces[face_set];
  face.cell_indices.push_back(cell_index);
  face.face_orientations.push_back(face_orientation);
  return true;
}

// A grid built without node flags gives an empty optional, which is a success and not an error;
// the element is then ignored.
std::expected<std::optional<std::uint64_t>, ErrorReport> add_sgrid_node_flags(
    SGrid& grid, std::span<const std::uint8_t> element) {
  if (!grid.node_flags) return std::optional<std::uint64_t>();
  if (auto pushed = push_node_flag_data(*grid.node_flags, element); !pushed) {
    return std::unexpected(std::move(pushed.error()));
  }
  // The push has just succeeded, so the count is at least 1 and the subtraction gives the position
  // of the new element.
  return std::optional<std::uint64_t>(node_flag_count(*grid.node_flags) - 1);
}

}  // namespace kel_geometry
