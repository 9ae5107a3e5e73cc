// Chunk by chunk: stored bytes through the reader's own filters, placed run by run.
#include "chunk_read.hpp"

#include <fmt/format.h>
#include <hdf5.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "element_placement.hpp"
#include "hdf5_errors.hpp"
#include "kel_parsers/resqml/overwritten_memory.hpp"
#include "strided_runs.hpp"

namespace kel_parsers::resqml::detail {
namespace {

// The filter mask of a chunk stored as it is: every filter skipped.
constexpr std::uint32_t kNoFilterApplied = ~std::uint32_t{0};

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
      // The read gives the mask the chunk information gave.
      std::uint32_t read_mask = 0;
      if (H5Dread_chunk(dataset_, H5P_DEFAULT, offset.data(), &read_mask, bytes_.data()) < 0) {
        return std::unexpected(library_error("unable to read chunk"));
      }
      if (auto decoded = undo_chunk_filters(pipeline_, bytes_, spare_, skipped, path_); !decoded) {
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
  const std::vector<std::uint64_t>& output_step = selection.output_steps();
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
      const std::byte* decoded =
          *bytes ? reinterpret_cast<const std::byte*>((*bytes)->data()) : nullptr;
      std::vector<Step> dimensions(rank);
      std::uint64_t first = 0;  // the box's first element in the chunk
      for (std::size_t d = 0; d < rank; ++d) {
        dimensions[d] = {upper[d] - lower[d], chunk_step[d], output_step[d]};
        first += (lower[d] - offset[d]) * chunk_step[d];
      }
      const std::uint64_t into = selection.output_index(lower);
      auto placed = for_each_run(
          merged_steps(dimensions), [&](std::uint64_t source, std::uint64_t output, Step along) {
            if (!decoded) return placement.fill(*fill, into + output, along);
            return placement.add(decoded + (first + source) * stored_size, into + output, along);
          });
      if (!placed) return placed;
    } while (next(index, first_chunk, last_chunk));
  }
  return placement.flush();
}

}  // namespace kel_parsers::resqml::detail
