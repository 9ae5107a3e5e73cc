// Any bytes as an STL file: read as facets, then merged into an indexed mesh.
#include <cstddef>
#include <cstdint>
#include <span>

#include "kel_parsers/stl/facets.hpp"
#include "kel_parsers/stl/indexed_mesh.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto bytes = std::as_bytes(std::span(data, size));
  auto facets = kel_parsers::stl::read_facets(bytes);
  if (facets) {
    const auto mesh = kel_parsers::stl::to_indexed_mesh(*facets);
    for (const auto& triangle : mesh.triangles) {
      for (const std::uint64_t vertex : triangle.vertices) {
        if (vertex >= mesh.vertices.size()) __builtin_trap();
      }
    }
  }
  return 0;
}
