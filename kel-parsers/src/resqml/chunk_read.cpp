// Chunk by chunk: stored bytes through the reader's own filters, converted by the library a strip
// at a time, placed run by run.
#include "chunk_read.hpp"

#include <fmt/format.h>
#include <hdf5.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "hdf5_errors.hpp"
#include "kel_parsers/resqml/overwritten_memory.hpp"

namespace kel_parsers::resqml::detail {
namespace {

// The filter mask of a chunk stored as it is: every filter skipped.
constexpr std::uint32_t kNoFilterApplied = ~std::uint32_t{0};
// Elements converted in one call: the conversion's buffer stays small whatever a chunk holds.
constexpr std::size_t kStripElements = std::size_t{1} << 16;

// Runs of stored elements gathered into a strip, converted together, then placed in the output;
// copied straight into the output where the stored type is the memory type.
class Placement {
 public:
  Placement(hid_t stored_type, hid_t memory_type, std::span<std::byte> output)
      : stored_type_(stored_type),
        memory_type_(memory_type),
        stored_size_(H5Tget_size(stored_type)),
        memory_size_(H5Tget_size(memory_type)),
        converts_(H5Tequal(stored_type, memory_type) <= 0),
        strip_elements_(
            converts_ ? std::min<std::size_t>(kStripElements, output.size() / memory_size_) : 0),
        strip_(std::make_unique_for_overwrite<std::byte[]>(strip_elements_ *
                                                           std::max(stored_size_, memory_size_))),
        output_(output) {}

  // `count` stored elements at `source`, for the output from element `at` on.
  [[nodiscard]] std::expected<void, kel_geometry::ErrorReport> add(const std::byte* source,
                                                                   std::uint64_t count,
                                                                   std::uint64_t at) {
    if (!fits(count, at)) return std::unexpected(outside());
    if (!converts_) {
      std::memcpy(output_.data() + at * memory_size_, source, count * memory_size_);
      return {};
    }
    while (count > 0) {
      const std::size_t n = std::min<std::uint64_t>(count, strip_elements_ - gathered_);
      std::memcpy(strip_.get() + gathered_ * stored_size_, source, n * stored_size_);
      // Rows that follow each other in the chunk and in the output are placed as one.
      if (!runs_.empty() && runs_.back().at + runs_.back().count == at &&
          runs_.back().gathered_at + runs_.back().count == gathered_) {
        runs_.back().count += n;
      } else {
        runs_.push_back({at, gathered_, n});
      }
      gathered_ += n;
      source += n * stored_size_;
      at += n;
      count -= n;
      if (gathered_ == strip_elements_) {
        if (auto placed = flush(); !placed) return placed;
      }
    }
    return {};
  }

  // `count` copies of one element of the memory type, from output element `at` on.
  [[nodiscard]] std::expected<void, kel_geometry::ErrorReport> fill(
      std::span<const std::byte> value, std::uint64_t count, std::uint64_t at) {
    if (!fits(count, at)) return std::unexpected(outside());
    std::byte* into = output_.data() + at * memory_size_;
    if (std::all_of(value.begin(), value.end(), [](std::byte b) { return b == std::byte{0}; })) {
      std::memset(into, 0, count * memory_size_);
      return {};
    }
    for (std::uint64_t n = 0; n < count; ++n) {
      std::memcpy(into + n * memory_size_, value.data(), memory_size_);
    }
    return {};
  }

  // Converts what is gathered and places it.
  [[nodiscard]] std::expected<void, kel_geometry::ErrorReport> flush() {
    if (gathered_ == 0) return {};
    if (H5Tconvert(stored_type_, memory_type_, gathered_, strip_.get(), nullptr, H5P_DEFAULT) < 0) {
      return std::unexpected(library_error("unable to convert data"));
    }
    for (const Run& run : runs_) {
      std::memcpy(output_.data() + run.at * memory_size_,
                  strip_.get() + run.gathered_at * memory_size_, run.count * memory_size_);
    }
    runs_.clear();
    gathered_ = 0;
    return {};
  }

 private:
  struct Run {
    std::uint64_t at;
    std::size_t gathered_at;
    std::size_t count;
  };
  // The selection's arithmetic keeps every run inside the output; this only makes sure of it.
  [[nodiscard]] bool fits(std::uint64_t count, std::uint64_t at) const {
    const std::uint64_t elements = output_.size() / memory_size_;
    return at <= elements && count <= elements - at;
  }
  static kel_geometry::ErrorReport outside() {
    return refusal("A chunk's elements fall outside the read");
  }

  hid_t stored_type_;
  hid_t memory_type_;
  std::size_t stored_size_;
  std::size_t memory_size_;
  bool converts_;               // else elements are placed as stored
  std::size_t strip_elements_;  // no more than the read takes; none without conversion
  std::unique_ptr<std::byte[]> strip_;
  std::vector<Run> runs_;
  std::size_t gathered_ = 0;
  std::span<std::byte> output_;
};

// One element of the memory type for the chunks never written: the dataset's fill value where the
// library gives it to them, zeros where a zeroed buffer would keep its zeros.
std::expected<std::vector<std::byte>, kel_geometry::ErrorReport> fill_value(hid_t dataset,
                                                                            hid_t memory_type) {
  Hdf5Handle creation(H5Dget_create_plist(dataset), &H5Pclose);
  if (creation.id() < 0) return std::unexpected(library_error("unable to get creation properties"));
  H5D_fill_time_t time{};
  H5D_fill_value_t status{};
  if (H5Pget_fill_time(creation.id(), &time) < 0 ||
      H5Pfill_value_defined(creation.id(), &status) < 0) {
    return std::unexpected(library_error("unable to get the fill value"));
  }
  std::vector<std::byte> value(H5Tget_size(memory_type));
  if (time == H5D_FILL_TIME_NEVER || status != H5D_FILL_VALUE_USER_DEFINED) return value;
  if (H5Pget_fill_value(creation.id(), memory_type, value.data()) < 0) {
    return std::unexpected(library_error("unable to get the fill value"));
  }
  return value;
}

// One chunk decoded, by the offset of its first element; the last one read is kept, as the boxes
// of a range meet in the chunks between them. Its memory serves chunk after chunk.
class ChunkSource {
 public:
  ChunkSource(hid_t dataset, const ChunkPipeline& pipeline, std::uint64_t file_bytes,
              const std::string& path)
      : dataset_(dataset), pipeline_(pipeline), file_bytes_(file_bytes), path_(path) {}

  // The chunk's bytes, or nothing for a chunk never written. An `edge` chunk reaches past the
  // dataset's extent. What it points to lasts until the next call.
  [[nodiscard]] std::expected<const std::string*, kel_geometry::ErrorReport> at(
      const std::vector<hsize_t>& offset, bool edge) {
    if (offset == offset_) return written_ ? &bytes_ : nullptr;
    unsigned skipped = 0;
    haddr_t address = HADDR_UNDEF;
    hsize_t stored_bytes = 0;
    if (H5Dget_chunk_info_by_coord(dataset_, offset.data(), &skipped, &address, &stored_bytes) <
        0) {
      return std::unexpected(library_error("unable to get chunk information"));
    }
    offset_.clear();
    written_ = address != HADDR_UNDEF;
    if (written_) {
      // The file must hold what a chunk says it stores before any memory is taken for it.
      if (stored_bytes > file_bytes_) {
        return std::unexpected(
            refusal(fmt::format("Dataset {} holds a chunk of {} bytes, more than its file holds",
                                path_, stored_bytes)));
      }
      // The library records no filter as skipped for such a chunk: the layout says it.
      if (edge && pipeline_.edge_chunks_unfiltered) skipped = kNoFilterApplied;
      if (auto sized = check_stored_size(pipeline_, stored_bytes, skipped, path_); !sized) {
        return std::unexpected(std::move(sized.error()));
      }
      resize_for_overwrite(bytes_, stored_bytes);
      std::uint32_t filters = 0;
      if (H5Dread_chunk(dataset_, H5P_DEFAULT, offset.data(), &filters, bytes_.data()) < 0) {
        return std::unexpected(library_error("unable to read chunk"));
      }
      if (edge && pipeline_.edge_chunks_unfiltered) filters = kNoFilterApplied;
      if (auto decoded = undo_chunk_filters(pipeline_, bytes_, spare_, filters, path_); !decoded) {
        return std::unexpected(std::move(decoded.error()));
      }
    }
    offset_ = offset;
    return written_ ? &bytes_ : nullptr;
  }

 private:
  hid_t dataset_;
  const ChunkPipeline& pipeline_;
  std::uint64_t file_bytes_;
  const std::string& path_;
  std::vector<hsize_t> offset_;
  bool written_ = false;
  std::string bytes_;
  std::string spare_;
};

// Steps `at` through the box from `lower` to `upper` (exclusive) in row-major order, leaving the
// last `fixed` dimensions alone; false after the last position.
bool next(std::vector<std::uint64_t>& at, std::span<const std::uint64_t> lower,
          std::span<const std::uint64_t> upper, std::size_t fixed) {
  for (std::size_t d = at.size() - fixed; d-- > 0;) {
    if (++at[d] < upper[d]) return true;
    at[d] = lower[d];
  }
  return false;
}

}  // namespace

std::expected<void, kel_geometry::ErrorReport> read_chunks(
    Hdf5Handle::Id file, Hdf5Handle::Id dataset, const ChunkPipeline& pipeline,
    std::span<const std::uint64_t> shape, const RowMajorSelection& selection,
    Hdf5Handle::Id memory_type, std::span<std::byte> output, const std::string& path) {
  const std::size_t rank = shape.size();
  const std::span<const std::uint64_t> chunk = pipeline.chunk_shape;
  if (rank == 0 || chunk.size() != rank ||
      std::find(chunk.begin(), chunk.end(), 0) != chunk.end()) {
    return std::unexpected(refusal(fmt::format("Dataset {} has no usable chunk shape", path)));
  }
  hsize_t file_bytes = 0;
  if (H5Fget_filesize(file, &file_bytes) < 0) {
    return std::unexpected(library_error("unable to get file size"));
  }
  Hdf5Handle stored_type(H5Dget_type(dataset), &H5Tclose);
  if (stored_type.id() < 0) return std::unexpected(library_error("unable to get dataset type"));
  const std::size_t stored_size = H5Tget_size(stored_type.id());
  auto fill = fill_value(dataset, memory_type);
  if (!fill) return std::unexpected(std::move(fill.error()));

  std::vector<std::uint64_t> chunk_step(rank, 1);  // elements under one step inside a chunk
  for (std::size_t d = rank - 1; d-- > 0;) chunk_step[d] = chunk_step[d + 1] * chunk[d + 1];
  Placement placement(stored_type.id(), memory_type, output);
  ChunkSource chunks(dataset, pipeline, file_bytes, path);

  for (const Box& box : selection.boxes()) {
    std::vector<std::uint64_t> first_chunk(rank), last_chunk(rank);
    for (std::size_t d = 0; d < rank; ++d) {
      first_chunk[d] = box.start[d] / chunk[d];
      last_chunk[d] = (box.start[d] + box.count[d] - 1) / chunk[d] + 1;
    }
    std::vector<std::uint64_t> index = first_chunk;
    do {
      std::vector<hsize_t> offset(rank);
      std::vector<std::uint64_t> lower(rank), upper(rank);
      bool edge = false;
      for (std::size_t d = 0; d < rank; ++d) {
        offset[d] = index[d] * chunk[d];
        edge = edge || offset[d] + chunk[d] > shape[d];
        lower[d] = std::max<std::uint64_t>(box.start[d], offset[d]);
        upper[d] =
            std::min<std::uint64_t>({box.start[d] + box.count[d], offset[d] + chunk[d], shape[d]});
      }
      auto bytes = chunks.at(offset, edge);
      if (!bytes) return std::unexpected(std::move(bytes.error()));
      const std::string* decoded = *bytes;
      // Each run along the last dimension stands together in the chunk and in the output.
      const std::uint64_t run = upper[rank - 1] - lower[rank - 1];
      std::vector<std::uint64_t> at = lower;
      do {
        const std::uint64_t into = selection.output_index(at);
        auto placed = [&] {
          if (!decoded) return placement.fill(*fill, run, into);
          std::uint64_t element = 0;
          for (std::size_t d = 0; d < rank; ++d) element += (at[d] - offset[d]) * chunk_step[d];
          return placement.add(
              reinterpret_cast<const std::byte*>(decoded->data()) + element * stored_size, run,
              into);
        }();
        if (!placed) return placed;
      } while (next(at, lower, upper, 1));
    } while (next(index, first_chunk, last_chunk, 0));
  }
  return placement.flush();
}

}  // namespace kel_parsers::resqml::detail
