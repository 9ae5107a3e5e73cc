// STL bytes written by the tests: binary files from facet lists, and a unit cube.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kel_parsers/stl/facets.hpp"

namespace kel_parsers::stl::testing {

inline void append_u32(std::string& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>(value >> shift));
}

inline void append_vertex(std::string& out, const Vertex& vertex) {
  for (const float value : vertex) append_u32(out, std::bit_cast<std::uint32_t>(value));
}

// An 80-byte header (the text padded with zeros), the count (the number of facets unless
// given), the 50-byte records, then `trailing`.
inline std::string binary_stl(const std::vector<Facet>& facets, std::string header = "",
                              std::optional<std::uint32_t> count = std::nullopt,
                              const std::string& trailing = "") {
  header.resize(80, '\0');
  std::string out = header;
  append_u32(out, count.value_or(static_cast<std::uint32_t>(facets.size())));
  for (const Facet& facet : facets) {
    append_vertex(out, facet.normal);
    for (const Vertex& corner : facet.corners) append_vertex(out, corner);
    out += std::string("\x07\x00", 2);  // attribute field, ignored
  }
  return out + trailing;
}

// The 12 facets of the unit cube: 36 corners at 8 distinct positions.
inline std::vector<Facet> unit_cube() {
  const Vertex p[8] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                       {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
  const int faces[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                            {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
  std::vector<Facet> facets;
  for (const auto& face : faces) {
    facets.push_back({{0, 0, 0}, {p[face[0]], p[face[1]], p[face[2]]}});
  }
  return facets;
}

inline std::span<const std::byte> bytes_of(const std::string& text) {
  return std::as_bytes(std::span(text.data(), text.size()));
}

}  // namespace kel_parsers::stl::testing
