// The two STL layouts, each streamed from a source standing at the file's first byte.
#pragma once

#include <cstdint>
#include <expected>

#include "kel_parsers/stl/facets.hpp"

namespace kel_parsers::stl {

// solid <name> { facet normal n n n outer loop (vertex x y z){3} endloop endfacet } endsolid
// <name>, possibly several solids in a row. Keywords are case-sensitive.
[[nodiscard]] std::expected<void, FacetStop> stream_ascii_facets(ByteSource& source,
                                                                 const FacetSink& sink);

// An 80-byte header, a little-endian 32-bit facet count and that many 50-byte facet records;
// `size` is the file's length, which must hold them all.
[[nodiscard]] std::expected<void, FacetStop> stream_binary_facets(ByteSource& source,
                                                                  std::uint64_t size,
                                                                  const FacetSink& sink);

}  // namespace kel_parsers::stl
