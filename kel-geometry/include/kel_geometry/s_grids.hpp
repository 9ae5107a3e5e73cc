// Building a stratigraphic grid node by node, split node by split node and face by face.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kel_geometry/geometry_kinds.hpp"

namespace kel_geometry {

// Fails, releasing everything given, when a property of the header does not have the grid's
// alignment: "Expected SGrid property alignment does not match property alignments.".
[[nodiscard]] std::expected<SGrid, ErrorReport> new_sgrid(GeometryHeader header, GridBound bound,
                                                          std::vector<Point> points,
                                                          std::optional<RegionFlags> region_flags,
                                                          bool has_node_flags,
                                                          std::vector<IndexedSplitNode> split_nodes,
                                                          std::vector<SplitFace> split_faces,
                                                          PropertyAlignment property_alignment);

// The index of the new node position.
std::uint64_t push_sgrid_point(SGrid& grid, const Point& point);

struct SplitNodeAdded {
  std::uint64_t index = 0;  // the node's linear index
  std::uint64_t count = 0;  // split nodes now held
  bool operator==(const SplitNodeAdded&) const = default;
};

SplitNodeAdded add_sgrid_split_node(SGrid& grid, IndexedSplitNode node);

// The split face with this name and sidedness, created (with room for len faces) when missing.
std::uint64_t split_face_index(SGrid& grid, std::uint64_t len, bool sided, std::string face_name);

// False, changing nothing, when there is no split face at face_set.
bool add_sgrid_cell_face(SGrid& grid, std::uint64_t face_set, std::uint64_t cell_index,
                         FaceOrientation face_orientation);

// None when the grid has no node flags; otherwise the index of the added element, or
// InvalidRegionFlags (grid unchanged) when the element is not exactly one element long.
[[nodiscard]] std::expected<std::optional<std::uint64_t>, ErrorReport> add_sgrid_node_flags(
    SGrid& grid, std::span<const std::uint8_t> element);

}  // namespace kel_geometry
