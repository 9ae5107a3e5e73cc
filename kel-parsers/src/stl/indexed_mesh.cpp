// Merging the corners of a facet list by their exact bit patterns.
#include "kel_parsers/stl/indexed_mesh.hpp"

#include <bit>
#include <unordered_map>

namespace kel_parsers::stl {
namespace {

using VertexBits = std::array<std::uint32_t, 3>;

// Bits are compared in place of float values, so 0.0 and -0.0 stay two vertices, while NaNs with
// the same bits merge; under float equality a NaN would never match itself.
VertexBits bits_of(const Vertex& vertex) {
  return {std::bit_cast<std::uint32_t>(vertex[0]), std::bit_cast<std::uint32_t>(vertex[1]),
          std::bit_cast<std::uint32_t>(vertex[2])};
}

struct VertexBitsHash {
  std::size_t operator()(const VertexBits& bits) const {
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (const std::uint32_t word : bits) {
      h ^= word;
      h *= 0x100000001b3ULL;
      // Multiplying carries changes upward only, so the shift brings high bits back down before
      // the next word is mixed in.
      h ^= h >> 29;
    }
    return static_cast<std::size_t>(h);
  }
};

}  // namespace

struct VertexNumbering::Index {
  std::unordered_map<VertexBits, std::uint64_t, VertexBitsHash> number_of;
};

VertexNumbering::VertexNumbering() : index_(std::make_unique<Index>()) {}
VertexNumbering::~VertexNumbering() = default;
VertexNumbering::VertexNumbering(VertexNumbering&&) noexcept = default;
VertexNumbering& VertexNumbering::operator=(VertexNumbering&&) noexcept = default;

IndexedTriangle VertexNumbering::add(const Facet& facet) {
  IndexedTriangle triangle;
  triangle.normal = facet.normal;
  for (std::size_t c = 0; c < facet.corners.size(); ++c) {
    // The number offered is the list's present length, which is where a new corner is then stored;
    // a known corner changes neither map nor list. Corners A B C and then C B D give 0 1 2 and 2 1
    // 3.
    const auto [entry, added] =
        index_->number_of.try_emplace(bits_of(facet.corners[c]), vertices_.size());
    if (added) vertices_.push_back(facet.corners[c]);
    triangle.vertices[c] = entry->second;
  }
  return triangle;
}

// The map is emptied along with the list, since a number left in it would name a vertex that is
// gone.
std::vector<Vertex> VertexNumbering::take_vertices() && {
  index_->number_of.clear();
  return std::move(vertices_);
}

IndexedMesh to_indexed_mesh(std::span<const Facet> facets) {
  IndexedMesh mesh;
  mesh.triangles.reserve(facets.size());
  VertexNumbering numbering;
  for (const Facet& facet : facets) mesh.triangles.push_back(numbering.add(facet));
  mesh.vertices = std::move(numbering).take_vertices();
  return mesh;
}

}  // namespace kel_parsers::stl
