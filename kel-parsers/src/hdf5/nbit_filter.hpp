// HDF5's n-bit filter undone: each element's significant bits (its precision, from its bit offset)
// packed one element after another.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "kel_geometry/error.hpp"

namespace kel_parsers::resqml::detail {

// What the filter's stored parameters say of a chunk of integers or floating-point numbers.
struct NbitLayout {
  bool packed = true;  // else every element was stored whole, as it is
  std::uint64_t elements = 0;
  unsigned size = 0;  // bytes of an element
  bool big_endian = false;
  unsigned precision = 0;  // significant bits of an element
  unsigned offset = 0;     // of its lowest significant bit
};

// The layout of chunks of `chunk_elements` elements in `chunk_bytes` that the filter's stored
// `parameters` describe. Packed types other than one integer or floating-point number of at most 8
// bytes, and parameters that disagree with the chunk, are refused naming the dataset at `path`.
[[nodiscard]] std::expected<NbitLayout, kel_geometry::ErrorReport> nbit_layout(
    std::span<const unsigned> parameters, std::uint64_t chunk_elements, std::uint64_t chunk_bytes,
    const std::string& path);

// The elements of `packed` written whole into `elements` (every byte of them, bits outside an
// element's precision zero). A chunk too short for its elements is refused.
[[nodiscard]] std::expected<void, kel_geometry::ErrorReport> unpack_nbit(const NbitLayout& layout,
                                                                         const std::string& packed,
                                                                         std::string& elements,
                                                                         const std::string& path);

}  // namespace kel_parsers::resqml::detail
