// Chunk by chunk: stored bytes through the reader's own filters, placed run by run; a run of an
// unfiltered chunk that is one block of the output is read straight into it.
#include "chunk_read.hpp"

#include <fmt/format.h>
#include <string.h>

#include <algorithm>
#include <optional>

#include "element_placement.hpp"
#include "hdf5_errors.hpp"
#include "kel_parsers/resqml/overwritten_memory.hpp"
#include "strided_runs.hpp"

namespace kel_parsers::resqml::detail {
namespace {

using hdf5_reader::ChunkLocation;

// The filter mask of a chunk stored as it is: every filter skipped.
constexpr std::uint32_t kNoFilterApplied = ~std::uint32_t{0};

kel_geometry::ErrorReport beyond_file(std::uint64_t bytes, const std::string& path) {
  return refusal(
      fmt::format("Dataset {} holds a chunk of {} bytes, more than its file holds", path, bytes));
}

kel_geometry::ErrorReport unreadable(int error, const std::string& path) {
  return refusal(
      fmt::format("Dataset {} could not be read from its file: {}", path, strerrordesc_np(error)));
}

// A chunk as it is stored, with what its location and the pipeline say of it.
struct StoredChunk {
  const ChunkLocation& location;
  std::uint32_t skipped;  // the filters it did not go through
  bool filtered;          // whether it went through any
};

// The last chunk decoded, by its first element's coordinates: the boxes of a range meet in the
// chunks between them. Its memory serves chunk after chunk.
class ChunkCache {
 public:
  ChunkCache(const ChunkStorage& storage, const std::string& path)
      : storage_(storage), path_(path) {}

  [[nodiscard]] std::expected<const std::string*, kel_geometry::ErrorReport> at(
      std::span<const std::uint64_t> offset, const StoredChunk& chunk) {
    if (std::ranges::equal(offset, offset_)) return &bytes_;
    offset_.clear();
    if (!storage_.bytes.holds(chunk.location.address, chunk.location.stored_bytes)) {
      return std::unexpected(beyond_file(chunk.location.stored_bytes, path_));
    }
    resize_for_overwrite(bytes_, chunk.location.stored_bytes);
    if (const int failed =
            storage_.bytes.copy(chunk.location.address,
                                std::as_writable_bytes(std::span(bytes_.data(), bytes_.size())));
        failed != 0) {
      return std::unexpected(unreadable(failed, path_));
    }
    if (chunk.filtered) {
      if (auto decoded =
              undo_chunk_filters(*storage_.pipeline, bytes_, spare_, chunk.skipped, path_);
          !decoded) {
        return std::unexpected(std::move(decoded.error()));
      }
    }
    offset_.assign(offset.begin(), offset.end());
    return &bytes_;
  }

 private:
  const ChunkStorage& storage_;
  const std::string& path_;
  std::vector<std::uint64_t> offset_;
  std::string bytes_;
  std::string spare_;
};

// Steps `at` through the box from `lower` to `upper` (exclusive) in row-major order; false after
// the last position.
bool next(std::vector<std::uint64_t>& at, std::span<const std::uint64_t> lower,
          std::span<const std::uint64_t> upper) {
  for (std::size_t d = at.size(); d-- > 0;) {
    if (++at[d] < upper[d]) return true;
    at[d] = lower[d];
  }
  return false;
}

// One chunk's part in one box of the selection.
struct Visit {
  std::size_t box;
  std::size_t chunk;  // of the batch's distinct chunks
};

class ChunkReader {
 public:
  ChunkReader(const ChunkStorage& storage, std::span<const std::uint64_t> shape,
              const RowMajorSelection& selection, const ElementFormat& format, Target target,
              std::span<const std::byte> fill, std::span<std::byte> output, const std::string& path)
      : storage_(storage),
        shape_(shape),
        selection_(selection),
        format_(format),
        fill_(fill),
        path_(path),
        placement_(format, target, output),
        cache_(storage, path),
        chunk_step_(shape.size(), 1) {
    const std::span<const std::uint64_t> chunk = storage.chunk_shape;
    for (std::size_t d = shape.size() - 1; d-- > 0;)
      chunk_step_[d] = chunk_step_[d + 1] * chunk[d + 1];
  }

  std::expected<void, kel_geometry::ErrorReport> run() {
    const std::size_t rank = shape_.size();
    const std::span<const std::uint64_t> chunk = storage_.chunk_shape;
    const auto& boxes = selection_.boxes();
    for (std::size_t b = 0; b < boxes.size(); ++b) {
      const Box& box = boxes[b];
      std::vector<std::uint64_t> first_chunk(rank), last_chunk(rank);
      for (std::size_t d = 0; d < rank; ++d) {
        first_chunk[d] = box.start[d] / chunk[d];
        last_chunk[d] = (box.start[d] + box.count[d] - 1) / chunk[d] + 1;
      }
      std::vector<std::uint64_t> index = first_chunk;
      do {
        add_visit(b, index);
        if (visits_.size() == hdf5_reader::kMostChunksAsked) {
          if (auto placed = place_batch(); !placed) return placed;
        }
      } while (next(index, first_chunk, last_chunk));
    }
    return place_batch();
  }

 private:
  void add_visit(std::size_t box, std::span<const std::uint64_t> index) {
    const std::size_t rank = shape_.size();
    const std::size_t chunks = offsets_.size() / rank;
    bool same = chunks > 0;
    for (std::size_t d = 0; d < rank && same; ++d) {
      same = offsets_[(chunks - 1) * rank + d] == index[d] * storage_.chunk_shape[d];
    }
    if (!same) {
      for (std::size_t d = 0; d < rank; ++d) offsets_.push_back(index[d] * storage_.chunk_shape[d]);
    }
    visits_.push_back({box, offsets_.size() / rank - 1});
  }

  std::expected<void, kel_geometry::ErrorReport> place_batch() {
    if (visits_.empty()) return {};
    const std::size_t rank = shape_.size();
    if (auto located = storage_.locator->locate(offsets_, offsets_.size() / rank, locations_);
        !located) {
      return located;
    }
    for (const Visit& visit : visits_) {
      const std::span<const std::uint64_t> offset(offsets_.data() + visit.chunk * rank, rank);
      if (auto placed = place(selection_.boxes()[visit.box], offset, locations_[visit.chunk]);
          !placed) {
        return placed;
      }
    }
    visits_.clear();
    offsets_.clear();
    return {};
  }

  // The filters a written chunk went through, its stored size checked where it went through
  // none: such a chunk holds exactly its declared bytes.
  std::expected<StoredChunk, kel_geometry::ErrorReport> stored(const ChunkLocation& location,
                                                               bool edge) const {
    if (storage_.pipeline == nullptr) return StoredChunk{location, kNoFilterApplied, false};
    const ChunkPipeline& pipeline = *storage_.pipeline;
    // The library records no filter as skipped for such a chunk: the layout says it.
    const std::uint32_t skipped =
        edge && pipeline.edge_chunks_unfiltered ? kNoFilterApplied : location.filter_mask;
    if (auto sized = check_stored_size(pipeline, location.stored_bytes, skipped, path_); !sized) {
      return std::unexpected(std::move(sized.error()));
    }
    bool filtered = false;
    for (std::size_t n = 0; n < pipeline.filters.size(); ++n) {
      filtered = filtered || n >= 32 || (skipped >> n & 1u) == 0;
    }
    return StoredChunk{location, skipped, filtered};
  }

  std::expected<void, kel_geometry::ErrorReport> place(const Box& box,
                                                       std::span<const std::uint64_t> offset,
                                                       const ChunkLocation& location) {
    const std::size_t rank = shape_.size();
    const std::span<const std::uint64_t> chunk = storage_.chunk_shape;
    std::vector<std::uint64_t> lower(rank), upper(rank);
    bool edge = false;
    for (std::size_t d = 0; d < rank; ++d) {
      edge = edge || offset[d] + chunk[d] > shape_[d];
      lower[d] = std::max<std::uint64_t>(box.start[d], offset[d]);
      upper[d] =
          std::min<std::uint64_t>({box.start[d] + box.count[d], offset[d] + chunk[d], shape_[d]});
    }
    const std::vector<std::uint64_t>& output_step = selection_.output_steps();
    std::vector<Step> dimensions(rank);
    std::uint64_t first = 0;  // the box's first element in the chunk
    for (std::size_t d = 0; d < rank; ++d) {
      dimensions[d] = {upper[d] - lower[d], chunk_step_[d], output_step[d]};
      first += (lower[d] - offset[d]) * chunk_step_[d];
    }
    const std::uint64_t into = selection_.output_index(lower);
    const std::vector<Step> runs = merged_steps(dimensions);
    if (location.written == 0) {
      return for_each_run(runs, [&](std::uint64_t, std::uint64_t output, Step along) {
        return placement_.fill(fill_, into + output, along);
      });
    }
    auto chunk_bytes = stored(location, edge);
    if (!chunk_bytes) return std::unexpected(std::move(chunk_bytes.error()));
    const std::uint64_t size = format_.bytes;
    const bool one_block =
        runs.empty() || (runs.size() == 1 && runs[0].source == 1 && runs[0].output == 1);
    if (!chunk_bytes->filtered && placement_.copies() && one_block) {
      const Step along = runs.empty() ? Step{} : runs[0];
      return read_block(location, first * size, along.length * size, into, along);
    }
    auto bytes = cache_.at(offset, *chunk_bytes);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    const std::string& decoded = **bytes;
    return for_each_run(runs, [&](std::uint64_t source, std::uint64_t output, Step along) {
      const std::uint64_t from = (first + source) * size;
      const std::uint64_t reach = ((along.length - 1) * along.source + 1) * size;
      if (from > decoded.size() || reach > decoded.size() - from) {
        return std::expected<void, kel_geometry::ErrorReport>(
            std::unexpected(refusal("A chunk's elements fall outside the read")));
      }
      return placement_.add(reinterpret_cast<const std::byte*>(decoded.data()) + from,
                            into + output, along);
    });
  }

  // A run of a chunk stored as it is, one block of bytes in the chunk and in the output, read
  // from the file into its place in the output.
  std::expected<void, kel_geometry::ErrorReport> read_block(const ChunkLocation& location,
                                                            std::uint64_t from, std::uint64_t bytes,
                                                            std::uint64_t into, Step along) {
    if (!placement_.fits(into, along) || from > location.stored_bytes ||
        bytes > location.stored_bytes - from) {
      return std::unexpected(refusal("A chunk's elements fall outside the read"));
    }
    if (!storage_.bytes.holds(location.address, location.stored_bytes)) {
      return std::unexpected(beyond_file(location.stored_bytes, path_));
    }
    const std::span<std::byte> target = placement_.output().subspan(into * format_.bytes, bytes);
    if (const int failed = storage_.bytes.copy(location.address + from, target); failed != 0) {
      return std::unexpected(unreadable(failed, path_));
    }
    return {};
  }

  const ChunkStorage& storage_;
  std::span<const std::uint64_t> shape_;
  const RowMajorSelection& selection_;
  const ElementFormat& format_;
  std::span<const std::byte> fill_;
  const std::string& path_;
  Placement placement_;
  ChunkCache cache_;
  std::vector<std::uint64_t> chunk_step_;  // elements under one step inside a chunk
  std::vector<Visit> visits_;
  std::vector<std::uint64_t> offsets_;  // of the batch's distinct chunks
  std::vector<ChunkLocation> locations_;
};

}  // namespace

std::expected<void, kel_geometry::ErrorReport> read_chunks(
    const ChunkStorage& storage, std::span<const std::uint64_t> shape,
    const RowMajorSelection& selection, const ElementFormat& format, Target target,
    std::span<const std::byte> fill, std::span<std::byte> output, const std::string& path) {
  const std::span<const std::uint64_t> chunk = storage.chunk_shape;
  if (shape.empty() || chunk.size() != shape.size() ||
      std::find(chunk.begin(), chunk.end(), 0) != chunk.end()) {
    return std::unexpected(refusal(fmt::format("Dataset {} has no usable chunk shape", path)));
  }
  return ChunkReader(storage, shape, selection, format, target, fill, output, path).run();
}

}  // namespace kel_parsers::resqml::detail
