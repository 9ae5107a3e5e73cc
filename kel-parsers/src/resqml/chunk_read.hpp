// Reads of chunked datasets whose chunks the reader takes from the file as stored, checks and
// decodes itself.
#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>

#include "chunk_filters.hpp"
#include "kel_geometry/error.hpp"
#include "row_major_selection.hpp"

namespace kel_parsers::resqml::detail {

// The elements `selection` picks from `dataset` (of `shape`, stored through `pipeline`, in `file`)
// converted from the stored type to `memory_type` by the library's own conversions, into `output`
// (the selected elements in order, each the memory type's size, all of them written). Each chunk
// the selection touches is read as stored and decoded by undo_chunk_filters, one at a time, and
// must come out of its declared size; a chunk never written reads as the dataset's fill value, as
// the library reads it. Call under the HDF5 lock.
[[nodiscard]] std::expected<void, kel_geometry::ErrorReport> read_chunks(
    Hdf5Handle::Id file, Hdf5Handle::Id dataset, const ChunkPipeline& pipeline,
    std::span<const std::uint64_t> shape, const RowMajorSelection& selection,
    Hdf5Handle::Id memory_type, std::span<std::byte> output, const std::string& path);

}  // namespace kel_parsers::resqml::detail
