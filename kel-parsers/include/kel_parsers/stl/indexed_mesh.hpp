// A facet list as an indexed mesh: each distinct corner position once, triangles by index.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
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

// Numbers the corners of facets as they arrive. Two corners are one vertex exactly when their
// coordinates have identical bit patterns (0.0 and -0.0 stay apart; nothing merges by
// tolerance). Vertices are numbered in order of first appearance.
class VertexNumbering {
 public:
  VertexNumbering();
  ~VertexNumbering();
  VertexNumbering(VertexNumbering&&) noexcept;
  VertexNumbering& operator=(VertexNumbering&&) noexcept;

  // The facet's triangle: its corners' numbers in corner order, and its normal.
  [[nodiscard]] IndexedTriangle add(const Facet& facet);
  [[nodiscard]] const std::vector<Vertex>& vertices() const { return vertices_; }
  [[nodiscard]] std::vector<Vertex> take_vertices() &&;

 private:
  struct Index;
  std::unique_ptr<Index> index_;
  std::vector<Vertex> vertices_;
};

// The facets' triangles in facet order, over their vertices numbered as VertexNumbering does.
[[nodiscard]] IndexedMesh to_indexed_mesh(std::span<const Facet> facets);

}  // namespace kel_parsers::stl
