// The filters HDF5 wrote a dataset's chunks through, undone by the reader itself: HDF5's own
// deflate filter grows its output until the stream ends, so one chunk of a few hundred bytes could
// cost gigabytes, its scale-offset filter reads past the chunk it is given, and the library's read
// trusts the size the chunk index lists, copying whatever lies past a chunk listed short. Here
// every stage reads only the bytes the chunk holds, no stage's output grows past one budget of the
// chunk, however many stages there are, and every chunk must come out exactly its declared size.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "kel_geometry/error.hpp"

namespace kel_parsers::resqml::detail {

// What a chunk's budget holds, beyond the few bytes each filter adds: this multiple of the chunk's
// declared bytes. A filter that grows what it is given (deflate of data it cannot compress)
// grows it by a small fraction, so any pipeline a writer builds stays well inside it.
inline constexpr std::uint64_t kChunkBudgetMultiple = 2;

struct ChunkFilter {
  int id = 0;                        // as the file format numbers it (hdf5_reader::filter_id)
  std::vector<unsigned> parameters;  // the filter's client data, as stored
  std::string name;                  // as the file names it; may be empty
  bool optional = false;             // a writer may have left it out of some chunks
};

// How a dataset's chunks are stored: their shape and declared bytes, and the filters a chunk may
// have gone through, in the order they were applied.
struct ChunkPipeline {
  std::vector<std::uint64_t> chunk_shape;
  std::uint64_t chunk_bytes = 0;
  std::vector<ChunkFilter> filters;
  // Chunks that reach past the dataset's extent went through none of the filters (a layout
  // option of HDF5 1.10).
  bool edge_chunks_unfiltered = false;
  // The most bytes a filter that decodes (deflate, szip) may give back, except the first one
  // applied, which gives back the declared bytes: those times kChunkBudgetMultiple, and what each
  // filter adds besides. A filter that only reorders or checks gives back at most what it is
  // given.
  std::uint64_t budget_bytes = 0;
  // The most bytes a chunk that went through any filter may hold as stored, the reader's limit
  // of one chunk; its file bounds it too. Its declared size does not: a deflate stream flushed
  // while it was written grows with every flush, whatever it holds.
  std::uint64_t most_stored_bytes = 0;
};

// The pipeline of a chunked dataset whose chunks of `chunk_shape` and `chunk_bytes` (their
// declared size) went through `filters`, in the order they were applied, and that are stored in at
// most `most_stored_bytes` each; the reader takes the
// chunks as stored and decodes them itself: filters out of none, shuffle, Fletcher-32, deflate,
// n-bit and scale-offset (for single integers and floating-point numbers) and szip, or filters the
// reader has no decoder for that the writer could skip (optional ones). Another filter that no
// chunk may skip is refused, naming the dataset at `path` and the filter, and so are parameters of
// a filter that its decoder does not read.
[[nodiscard]] std::expected<ChunkPipeline, kel_geometry::ErrorReport> own_chunk_pipeline(
    std::vector<ChunkFilter> filters, std::vector<std::uint64_t> chunk_shape,
    bool edge_chunks_unfiltered, std::uint64_t chunk_bytes, std::uint64_t most_stored_bytes,
    const std::string& path);

// A chunk stored through none of the pipeline's filters (every one of them skipped by `skipped`)
// holds exactly the chunk's declared bytes, and one stored through any at most the pipeline's
// most stored bytes: any other `stored_bytes` is refused, naming the dataset at `path`, before
// any of it is read.
[[nodiscard]] std::expected<void, kel_geometry::ErrorReport> check_stored_size(
    const ChunkPipeline& pipeline, std::uint64_t stored_bytes, std::uint32_t skipped,
    const std::string& path);

// The memory undoing the pipeline's filters takes for one chunk, in a file of `file_bytes`: a
// stage's input and its output, each within the chunk's budget. A chunk stored in more bytes than
// that (a deflate stream flushed as it was written) holds them besides, as many as its file holds
// for it; one through no filter is taken as it is stored, its declared bytes, which its file must
// hold.
[[nodiscard]] std::uint64_t chunk_decoding_bytes(const ChunkPipeline& pipeline,
                                                 std::uint64_t file_bytes);

// One chunk's stored bytes, `chunk`, with the filters undone in place, last applied first,
// skipping those whose bit `skipped` sets (a chunk may have been stored without some); a filter
// the reader has no decoder for that was applied is refused by name. The first filter applied
// gives back at most the chunk's declared bytes, every other that decodes at most the chunk's
// budget, and one that reorders or checks at most what it was given; the
// result is exactly the declared bytes, else a refusal that names the dataset at `path`. `spare` is
// memory the filters work in. Both strings keep their memory for the next chunk, and nothing in
// them is zeroed.
[[nodiscard]] std::expected<void, kel_geometry::ErrorReport> undo_chunk_filters(
    const ChunkPipeline& pipeline, std::string& chunk, std::string& spare, std::uint32_t skipped,
    const std::string& path);

}  // namespace kel_parsers::resqml::detail
