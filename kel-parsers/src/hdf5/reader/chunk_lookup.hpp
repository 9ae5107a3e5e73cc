// Where one chunk of a dataset lies, found through the library's index lookup: the library's own
// call for it (H5Dget_chunk_info_by_coord) walks the whole index in HDF5 1.10 for every chunk,
// which makes a dataset's chunks cost the square of their count.
#pragma once

#include <hdf5.h>

#include <cstdint>
#include <optional>

#include "reader_protocol.hpp"

namespace kel_parsers::resqml::hdf5_reader {

// Where the chunk of the chunked `dataset` whose first element is at `coordinates` lies, the
// address counted from the file's start where the file's data starts at `base`; nothing where the
// library could not say, its error stack telling why.
[[nodiscard]] std::optional<ChunkLocation> locate_chunk(hid_t dataset, const hsize_t* coordinates,
                                                        std::uint64_t base);

// How many chunks locate_chunk has left to the scanning call since the reader started. A sound
// file's chunks never are, written or not: the search settles them, and the scan walks the whole
// index for each chunk. The test build reports it.
[[nodiscard]] std::uint64_t chunks_scanned();

// Dataset access properties under which locate_chunk may be used: no chunk is kept in the
// library's chunk cache, whose copy the lookup would otherwise be given. Negative on failure; the
// caller closes them.
[[nodiscard]] hid_t lookup_dataset_access();

}  // namespace kel_parsers::resqml::hdf5_reader
