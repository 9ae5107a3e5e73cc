// The filters HDF5 wrote a dataset's chunks through, undone by the reader itself where deflate is
// among them: HDF5's own deflate filter grows its output until the stream ends, so one chunk of a
// few hundred bytes could cost gigabytes; here no chunk inflates past its declared size.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "kel_geometry/error.hpp"
#include "kel_parsers/resqml/hdf5_arrays.hpp"

namespace kel_parsers::resqml::detail {

struct ChunkFilter {
  int id = 0;                        // H5Z_FILTER_…
  std::vector<unsigned> parameters;  // the filter's client data, as stored
  std::string name;                  // as the file names it; may be empty
};

// How a dataset's chunks are stored: their shape and declared bytes, and the filters each chunk
// went through, in the order they were applied.
struct ChunkPipeline {
  std::vector<std::uint64_t> chunk_shape;
  std::uint64_t chunk_bytes = 0;
  std::vector<ChunkFilter> filters;
  // Chunks that reach past the dataset's extent went through none of the filters (a layout
  // option of HDF5 1.10).
  bool edge_chunks_unfiltered = false;
};

// The pipeline of a chunked dataset with filters from its creation properties, when deflate is
// among its filters; nothing for any other dataset, which the library reads itself. A filter the
// library does not have is refused, naming the dataset at `path` and the filter, and so is a
// pipeline that holds deflate beside a filter this reader cannot undo (only shuffle and
// Fletcher-32 can be). `chunk_bytes` is the declared size of one chunk.
[[nodiscard]] std::expected<std::optional<ChunkPipeline>, kel_geometry::ErrorReport>
deflated_chunk_pipeline(Hdf5Handle::Id creation, std::uint64_t chunk_bytes,
                        const std::string& path);

// One chunk's stored bytes, `chunk`, with the filters undone in place, last applied first,
// skipping those whose bit `skipped` sets (a chunk may have been stored without some). Every
// filter's output is bounded by what it must give back; the result is exactly the chunk's
// declared bytes, else a refusal that names the dataset at `path`. `spare` is memory the filters
// work in. Both strings keep their memory for the next chunk, and nothing in them is zeroed.
[[nodiscard]] std::expected<void, kel_geometry::ErrorReport> undo_chunk_filters(
    const ChunkPipeline& pipeline, std::string& chunk, std::string& spare, std::uint32_t skipped,
    const std::string& path);

}  // namespace kel_parsers::resqml::detail
