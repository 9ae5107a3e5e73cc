// Faces of grid cells, split-face sets and split nodes: how faults cut a stratigraphic grid.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kel_geometry/error.hpp"
#include "kel_geometry/grid_bounds.hpp"
#include "kel_geometry/records.hpp"

namespace kel_geometry {

// The values are the ones the server receives.
enum class FaceOrientation : std::uint8_t {
  UPlus = 0,
  UMinus = 1,
  VPlus = 2,
  VMinus = 3,
  WPlus = 4,
  WMinus = 5,
};

std::string_view face_orientation_name(FaceOrientation orientation);
// "0+", "0-", "1+", "1-", "2+", "2-", and "0", "1", "2" for the plus faces; anything else fails
// with "Invalid Face number: " and the token.
[[nodiscard]] std::expected<FaceOrientation, ErrorReport> parse_face_orientation(
    std::string_view token);

struct CellFace {
  FaceOrientation face_orientation = FaceOrientation::UPlus;
  std::uint64_t cell_index = 0;
  bool operator==(const CellFace&) const = default;
};

// "CellFace { face_orientation: UPlus, cell_index: 3 }".
std::string debug_text(const CellFace& face);

struct SplitFaceHeader {
  std::uint64_t len = 0;  // announced number of cell faces
  std::string face_name;
  bool sided = false;
  bool operator==(const SplitFaceHeader&) const = default;
};

SplitFaceHeader new_split_face_header(bool sided, std::string face_name, std::uint64_t len);

// One split-face set while a grid is built; entry n of both lists is its n-th cell face.
struct SplitFace {
  std::string face_name;
  bool sided = false;
  std::vector<std::uint64_t> cell_indices;
  std::vector<FaceOrientation> face_orientations;
  bool operator==(const SplitFace&) const = default;
};

// len is a capacity hint (capped), not a limit.
SplitFace new_split_face(bool sided, std::string face_name, std::uint64_t len);

// What a reader knows of a node that a fault split; carried unchanged to the server.
struct SplitData {
  Point destination;
  std::int64_t node_number = 0;
  std::array<bool, 8> shifted_cells{};
  bool operator==(const SplitData&) const = default;
};

struct SplitNode {
  GridPoint grid_point;
  SplitData data;
  bool operator==(const SplitNode&) const = default;
};

// A split node addressed by its linear index in the grid's node box.
struct IndexedSplitNode {
  std::uint64_t index = 0;
  SplitData data;
  bool operator==(const IndexedSplitNode&) const = default;
};

// The split nodes of one grid in reading order; entries may share a grid point.
struct SplitNodes {
  std::vector<SplitNode> entries;
};

SplitNodes new_split_nodes();
void add_split_node(SplitNodes& table, SplitNode entry);
std::vector<SplitNode> into_split_node_iter(SplitNodes&& table);
// None when the grid point lies outside the bound.
std::optional<IndexedSplitNode> to_indexed_node(const SplitNode& entry, const GridBound& bound);

}  // namespace kel_geometry
