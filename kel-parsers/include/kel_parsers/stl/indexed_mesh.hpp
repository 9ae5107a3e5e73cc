// A facet list as an indexed mesh: each distinct corner position once, triangles by index.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "kel_parsers/stl/facets.hpp"

namespace kel_parsers::stl {

struct IndexedTriangle {
  std::array<std::uint64_t, 3> vertices{};
  Vertex normal{};
  bool operator==(const IndexedTriangle&) const = default;
};

struct IndexedMesh {
  std::vector<Vertex> vertices;
  std::vector<IndexedTriangle> triangles;
};

// Two corners are one vertex exactly when their coordinates have identical bit patterns (0.0 and
// -0.0 stay apart; nothing merges by tolerance). Vertices are numbered in order of first
// appearance; triangles keep the facet order and the corner order.
[[nodiscard]] IndexedMesh to_indexed_mesh(std::span<const Facet> facets);

}  // namespace kel_parsers::stl
