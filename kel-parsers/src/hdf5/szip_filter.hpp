// HDF5's szip filter undone by libaec's decoder (the Adaptive Entropy Coding of CCSDS 121.0, which
// szip implements).
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "kel_geometry/error.hpp"

namespace kel_parsers::resqml::detail {

// What the filter's four stored parameters say: the szip options, and the samples' bits, block
// and scanline as HDF5 set them for the dataset.
struct SzipLayout {
  unsigned options = 0;
  unsigned bits_per_pixel = 0;
  unsigned pixels_per_block = 0;
  unsigned pixels_per_scanline = 0;
};

// The layout the filter's stored `parameters` give; values szip does not define, or that HDF5
// never writes (a scanline shorter than a block), are refused naming the dataset at `path`.
[[nodiscard]] std::expected<SzipLayout, kel_geometry::ErrorReport> szip_layout(
    std::span<const unsigned> parameters, const std::string& path);

// The chunk `compressed` (its decoded size, 4 bytes little-endian, then the szip stream) decoded
// into `decoded`. A chunk that gives more than `bound` decoded bytes is refused before any is
// decoded, and so is one whose stream does not decode to exactly the size it gives.
[[nodiscard]] std::expected<void, kel_geometry::ErrorReport> undo_szip(
    const SzipLayout& layout, const std::string& compressed, std::uint64_t bound,
    std::string& decoded, const std::string& path);

}  // namespace kel_parsers::resqml::detail
