// HDF5's scale-offset filter undone: each element stored as its distance from the chunk's least
// value in as few bits as the chunk needs (integers), or as that distance scaled by a power of ten
// and rounded (floating-point numbers: lossy, as the writer chose).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

#include "kel_geometry/error.hpp"

namespace kel_parsers::resqml::detail {

// What the filter's stored parameters say of a chunk.
struct ScaleOffsetLayout {
  bool floating = false;      // else integers
  bool stored_whole = false;  // integers whose fixed bits are all of them: stored as they are
  int decimal_scale = 0;      // floating-point numbers: values were multiplied by 10 to this power
  std::uint64_t elements = 0;
  unsigned size = 0;  // bytes of an element
  bool big_endian = false;
  std::optional<std::uint64_t> fill;  // the fill value's bits, where the dataset defines one
};

// The layout of chunks of `chunk_elements` elements in `chunk_bytes` that the filter's stored
// `parameters` describe. Scaling the filter does not define for the type (E-scaling, which HDF5
// never wrote), types other than 1, 2, 4 or 8-byte integers and 4 or 8-byte floating-point
// numbers, and parameters that disagree with the chunk, are refused naming the dataset at `path`.
[[nodiscard]] std::expected<ScaleOffsetLayout, kel_geometry::ErrorReport> scale_offset_layout(
    std::span<const unsigned> parameters, std::uint64_t chunk_elements, std::uint64_t chunk_bytes,
    const std::string& path);

// The elements of the chunk `stored` written whole into `elements`, in the element's byte order.
// A chunk too short for its header or its values, or whose header gives more bits a value than
// an element has, is refused.
[[nodiscard]] std::expected<void, kel_geometry::ErrorReport> unpack_scale_offset(
    const ScaleOffsetLayout& layout, const std::string& stored, std::string& elements,
    const std::string& path);

}  // namespace kel_parsers::resqml::detail
