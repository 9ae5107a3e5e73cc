// Reads of datasets chunk by chunk: the chunks a selection touches are located in batches, their
// stored bytes read from the file by the import itself, decoded by the reader's own filters where
// they went through any, and their elements converted and placed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "chunk_filters.hpp"
#include "element_format.hpp"
#include "kel_geometry/error.hpp"
#include "reader/reader_protocol.hpp"
#include "row_major_selection.hpp"
#include "stored_bytes.hpp"

namespace kel_parsers::resqml::detail {

// Says where chunks lie.
class ChunkLocator {
 public:
  virtual ~ChunkLocator() = default;
  // The locations of the `count` chunks whose first elements have the coordinates in `offsets`
  // (each `rank` of them, one chunk after the other), in order; at most
  // hdf5_reader::kMostChunksAsked at a time.
  [[nodiscard]] virtual std::expected<void, kel_geometry::ErrorReport> locate(
      std::span<const std::uint64_t> offsets, std::size_t count,
      std::vector<hdf5_reader::ChunkLocation>& locations) = 0;
};

// How a dataset's data are stored: in chunks of `chunk_shape` that `locator` finds in `bytes`.
// With a `pipeline` they are the chunks HDF5 wrote, through filters, each held to its declared
// size; without one, pieces of data stored as they are, the last of which may stop where the
// dataset does.
struct ChunkStorage {
  std::vector<std::uint64_t> chunk_shape;
  const ChunkPipeline* pipeline = nullptr;
  ChunkLocator* locator = nullptr;
  StoredBytes bytes;
};

// The elements `selection` picks from a dataset of `shape` stored so as `format`, converted to
// `target` into `output` (the selected elements in order, all of them written). A chunk never
// written reads as `fill`, one element of the target. Errors name the dataset as `path` gives it,
// with its file: "/g/Points in model.h5".
[[nodiscard]] std::expected<void, kel_geometry::ErrorReport> read_chunks(
    const ChunkStorage& storage, std::span<const std::uint64_t> shape,
    const RowMajorSelection& selection, const ElementFormat& format, Target target,
    std::span<const std::byte> fill, std::span<std::byte> output, const std::string& path);

}  // namespace kel_parsers::resqml::detail
