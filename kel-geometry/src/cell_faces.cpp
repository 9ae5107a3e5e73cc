// Face tokens as the grid files write them, and the split-node table of one grid.
#include "kel_geometry/cell_faces.hpp"

#include <fmt/format.h>

#include "kel_helper/numeric.hpp"

namespace kel_geometry {
namespace {

// Reads face tokens into FaceOrientation values, names them for debug text, and builds split faces
// and the table of split nodes. A token passes from parse_face_orientation through face_of to
// plus_face, and a missing result becomes an error only at the outer step. Split nodes are
// collected in a table, then moved out as a vector; to_indexed_node replaces a node's grid point
// by its linear index.
std::optional<FaceOrientation> plus_face(char axis) {
  switch (axis) {
    case '0':
      return FaceOrientation::UPlus;
    case '1':
      return FaceOrientation::VPlus;
    case '2':
      return FaceOrientation::WPlus;
    default:
      return std::nullopt;
  }
}

// A digit without a sign means the plus face: "1" and "1+" both give VPlus, "1-" gives VMinus.
// Other lengths, digits or signs give no value.
std::optional<FaceOrientation> face_of(std::string_view token) {
  if (token.size() == 1) return plus_face(token[0]);
  if (token.size() != 2) return std::nullopt;
  const auto plus = plus_face(token[0]);
  if (!plus) return std::nullopt;
  if (token[1] == '+') return plus;
  // Each minus face directly follows its plus face.
  if (token[1] == '-') return static_cast<FaceOrientation>(static_cast<std::uint8_t>(*plus) + 1);
  return std::nullopt;
}

}  // namespace

std::string_view face_orientation_name(FaceOrientation orientation) {
  switch (orientation) {
    case FaceOrientation::UPlus:
      return "UPlus";
    case FaceOrientation::UMinus:
      return "UMinus";
    case FaceOrientation::VPlus:
      return "VPlus";
    case FaceOrientation::VMinus:
      return "VMinus";
    case FaceOrientation::WPlus:
      return "WPlus";
    case FaceOrientation::WMinus:
      return "WMinus";
  }
  return "Unknown";
}

std::expected<FaceOrientation, ErrorReport> parse_face_orientation(std::string_view token) {
  if (const auto face = face_of(token)) return *face;
  return std::unexpected(ErrorReport::message("Invalid Face number: " + std::string(token)));
}

std::string debug_text(const CellFace& face) {
  return fmt::format("CellFace {{ face_orientation: {}, cell_index: {} }}",
                     face_orientation_name(face.face_orientation), face.cell_index);
}

SplitFaceHeader new_split_face_header(bool sided, std::string face_name, std::uint64_t len) {
  return SplitFaceHeader{len, std::move(face_name), sided};
}

// len only guides the reservations and is not stored, unlike in SplitFaceHeader. Both lists start
// empty.
SplitFace new_split_face(bool sided, std::string face_name, std::uint64_t len) {
  SplitFace face{std::move(face_name), sided, {}, {}};
  kel_helper::reserve_hint(face.cell_indices, len);
  kel_helper::reserve_hint(face.face_orientations, len);
  return face;
}

SplitNodes new_split_nodes() {
  return {};
}

void add_split_node(SplitNodes& table, SplitNode entry) {
  table.entries.push_back(std::move(entry));
}

// Moves the entries out, so the caller must give up the table with std::move.
std::vector<SplitNode> into_split_node_iter(SplitNodes&& table) {
  return std::move(table.entries);
}

// Gives no value for a point outside the bound. The upper corner is exclusive, so a point with x
// equal to upper.x is already outside.
std::optional<IndexedSplitNode> to_indexed_node(const SplitNode& entry, const GridBound& bound) {
  const auto index = gridpoint_to_index(bound, entry.grid_point);
  if (!index) return std::nullopt;
  return IndexedSplitNode{*index, entry.data};
}

}  // namespace kel_geometry
