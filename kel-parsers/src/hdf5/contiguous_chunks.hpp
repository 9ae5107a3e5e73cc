// Contiguous data seen as chunks, so that one read path serves every layout: pieces of about a
// mebibyte, each one block of the file, read straight into the output where no conversion is
// needed, or converted piece by piece.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "chunk_read.hpp"

namespace kel_parsers::resqml::detail {

// The pieces' shape for data of `shape`, `element_bytes` an element: whole in the fastest
// dimensions, one element long in the slowest, and as many steps of the one between as make about
// a mebibyte, so that each piece is one block of the file. No length is zero.
[[nodiscard]] std::vector<std::uint64_t> contiguous_chunk_shape(
    std::span<const std::uint64_t> shape, std::uint64_t element_bytes);

// The data of `shape` stored in row-major order from `address` (kNoAddress where no storage was
// ever allocated: every piece reads as never written), in pieces of `chunk_shape` as
// contiguous_chunk_shape gives it. The last piece along the dimension it splits stops where the
// data do.
class ContiguousChunks final : public ChunkLocator {
 public:
  ContiguousChunks(std::span<const std::uint64_t> shape, std::span<const std::uint64_t> chunk_shape,
                   std::uint64_t element_bytes, std::uint64_t address);

  [[nodiscard]] std::expected<void, kel_geometry::ErrorReport> locate(
      std::span<const std::uint64_t> offsets, std::size_t count,
      std::vector<hdf5_reader::ChunkLocation>& locations) override;

 private:
  std::vector<std::uint64_t> shape_;
  std::vector<std::uint64_t> chunk_shape_;
  std::uint64_t element_bytes_;
  std::uint64_t address_;
  std::vector<std::uint64_t> steps_;  // elements under one step of each dimension
};

}  // namespace kel_parsers::resqml::detail
