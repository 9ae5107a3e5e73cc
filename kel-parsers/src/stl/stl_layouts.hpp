// The two STL layouts, each read from the whole file's bytes.
#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string_view>
#include <vector>

#include "kel_parsers/stl/facets.hpp"

namespace kel_parsers::stl {

// solid <name> { facet normal n n n outer loop (vertex x y z){3} endloop endfacet } endsolid
// <name>, possibly several solids in a row. Keywords are case-sensitive.
[[nodiscard]] std::expected<std::vector<Facet>, StlReadError> read_ascii_facets(
    std::string_view text);

// An 80-byte header, a little-endian 32-bit facet count and that many 50-byte facet records.
[[nodiscard]] std::expected<std::vector<Facet>, StlReadError> read_binary_facets(
    std::span<const std::byte> bytes);

}  // namespace kel_parsers::stl
