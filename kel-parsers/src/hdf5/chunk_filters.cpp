// HDF5's shuffle, Fletcher-32 and deflate filters undone from their definitions, n-bit,
// scale-offset and szip by their own decoders; every stage within the chunk's one budget.
#include "chunk_filters.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <limits>
#include <numeric>
#include <utility>

#include "chunk_refusals.hpp"
#include "hdf5_errors.hpp"
#include "kel_helper/numeric.hpp"
#include "kel_parsers/resqml/deflate_stream.hpp"
#include "kel_parsers/resqml/overwritten_memory.hpp"
#include "nbit_filter.hpp"
#include "reader/reader_protocol.hpp"
#include "scale_offset_filter.hpp"
#include "szip_filter.hpp"

namespace kel_parsers::resqml::detail {
namespace {

namespace filter_id = hdf5_reader::filter_id;

constexpr std::size_t kChecksumBytes = 4;  // what Fletcher-32 appends

// HDF5's Fletcher-32: sums of the data's big-endian 16-bit words (a last odd byte as the high
// byte of a word), folded every 360 words.
std::uint32_t fletcher32(std::string_view data) {
  std::uint32_t sum1 = 0;
  std::uint32_t sum2 = 0;
  const auto fold = [&] {
    sum1 = (sum1 & 0xffff) + (sum1 >> 16);
    sum2 = (sum2 & 0xffff) + (sum2 >> 16);
  };
  const auto byte = [&](std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(data[at]));
  };
  std::size_t words = data.size() / 2;
  std::size_t at = 0;
  while (words > 0) {
    const std::size_t run = std::min<std::size_t>(words, 360);
    words -= run;
    for (std::size_t n = 0; n < run; ++n, at += 2) {
      sum1 += byte(at) << 8 | byte(at + 1);
      sum2 += sum1;
    }
    fold();
  }
  if (data.size() % 2 != 0) {
    sum1 += byte(at) << 8;
    sum2 += sum1;
    fold();
  }
  fold();
  return sum2 << 16 | sum1;
}

std::expected<void, kel_geometry::ErrorReport> undo_fletcher32(std::string& bytes,
                                                               const std::string& path) {
  if (bytes.size() < kChecksumBytes) {
    return std::unexpected(
        refusal(fmt::format("Dataset {} holds a chunk too short for its checksum", path)));
  }
  const std::size_t length = bytes.size() - kChecksumBytes;
  std::uint32_t stored = 0;
  for (std::size_t n = kChecksumBytes; n-- > 0;) {
    stored = stored << 8 | static_cast<unsigned char>(bytes[length + n]);
  }
  const std::uint32_t sum = fletcher32(std::string_view(bytes).substr(0, length));
  // Files of HDF5 1.6.2 and before hold the sum with the bytes of each half swapped.
  const std::uint32_t swapped = (sum & 0xff00ff00u) >> 8 | (sum & 0x00ff00ffu) << 8;
  if (stored != sum && stored != swapped) {
    return std::unexpected(
        refusal(fmt::format("Dataset {} holds a chunk that fails its Fletcher-32 checksum", path)));
  }
  bytes.resize(length);
  return {};
}

// The bytes of each element were stored byte plane by byte plane; what is left over after the
// whole elements stays at the end as it was. Writes all of `result`.
void undo_shuffle(const std::string& bytes, std::size_t element_bytes, std::string& result) {
  resize_for_overwrite(result, bytes.size());
  const std::size_t elements = element_bytes == 0 ? 0 : bytes.size() / element_bytes;
  const std::size_t whole = elements * element_bytes;
  for (std::size_t plane = 0; plane < element_bytes && elements > 0; ++plane) {
    const char* from = bytes.data() + plane * elements;
    char* to = result.data() + plane;
    for (std::size_t n = 0; n < elements; ++n) to[n * element_bytes] = from[n];
  }
  std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(whole), bytes.end(),
            result.begin() + static_cast<std::ptrdiff_t>(whole));
}

// The inflated chunk, written into `storage`'s memory.
std::expected<std::string, kel_geometry::ErrorReport> undo_deflate(const std::string& bytes,
                                                                   std::uint64_t bound,
                                                                   const std::string& path,
                                                                   std::string storage) {
  auto inflated =
      decompress_deflate(std::span(bytes), DeflateFraming::zlib, bound, bound, std::move(storage));
  if (inflated) return std::move(*inflated);
  if (inflated.error() == output_limit_error(bound)) {
    return std::unexpected(decompresses_past(path, bound));
  }
  return std::unexpected(cannot_decompress(path, inflated.error().message));
}

// Whether the filter at `n` of a pipeline was applied to a chunk that skipped those of `skipped`;
// a mask has no bit for filters after the 32nd.
bool applied(std::size_t n, std::uint32_t skipped) {
  return n >= 32 || (skipped >> n & 1u) == 0;
}

kel_geometry::ErrorReport wrong_size(const ChunkPipeline& pipeline, std::uint64_t bytes,
                                     const std::string& path) {
  return refusal(fmt::format("Dataset {} holds a chunk of {} bytes where its shape needs {}", path,
                             bytes, pipeline.chunk_bytes));
}

// The refusal of chunks stored through a filter the reader has no decoder for.
kel_geometry::ErrorReport not_read(const ChunkFilter& filter, const std::string& path) {
  const std::string named = filter.name.empty()
                                ? fmt::format("filter {}", filter.id)
                                : fmt::format("the {} filter ({})", filter.name, filter.id);
  return refusal(fmt::format("Dataset {} is compressed with {}, which this reader does not read",
                             path, named));
}

std::uint64_t chunk_elements(const ChunkPipeline& pipeline) {
  return std::accumulate(pipeline.chunk_shape.begin(), pipeline.chunk_shape.end(), std::uint64_t{1},
                         kel_helper::saturating_multiply);
}

// What undoing one filter of a chunk works from: the pipeline, the filter, the most bytes its
// output may hold, and the dataset the refusals name.
struct Stage {
  const ChunkPipeline& pipeline;
  const ChunkFilter& filter;
  std::uint64_t bound;
  const std::string& path;
};

template <typename Layout>
std::expected<void, kel_geometry::ErrorReport> without_value(
    std::expected<Layout, kel_geometry::ErrorReport> layout) {
  if (!layout) return std::unexpected(std::move(layout.error()));
  return {};
}

std::expected<void, kel_geometry::ErrorReport> no_parameters_read(const ChunkPipeline&,
                                                                  const ChunkFilter&,
                                                                  const std::string&) {
  return {};
}

std::expected<void, kel_geometry::ErrorReport> check_nbit(const ChunkPipeline& pipeline,
                                                          const ChunkFilter& filter,
                                                          const std::string& path) {
  return without_value(
      nbit_layout(filter.parameters, chunk_elements(pipeline), pipeline.chunk_bytes, path));
}

std::expected<void, kel_geometry::ErrorReport> check_scale_offset(const ChunkPipeline& pipeline,
                                                                  const ChunkFilter& filter,
                                                                  const std::string& path) {
  return without_value(
      scale_offset_layout(filter.parameters, chunk_elements(pipeline), pipeline.chunk_bytes, path));
}

std::expected<void, kel_geometry::ErrorReport> check_szip(const ChunkPipeline&,
                                                          const ChunkFilter& filter,
                                                          const std::string& path) {
  return without_value(szip_layout(filter.parameters, path));
}

// Each decoder undoes its filter from `chunk` into `chunk`, `spare` holding the memory it does
// not use.
using Undo = std::expected<void, kel_geometry::ErrorReport> (*)(const Stage&, std::string& chunk,
                                                                std::string& spare);

std::expected<void, kel_geometry::ErrorReport> fletcher32_decoder(const Stage& stage,
                                                                  std::string& chunk,
                                                                  std::string&) {
  return undo_fletcher32(chunk, stage.path);
}

std::expected<void, kel_geometry::ErrorReport> shuffle_decoder(const Stage& stage,
                                                               std::string& chunk,
                                                               std::string& spare) {
  if (stage.filter.parameters.empty()) {
    return std::unexpected(
        refusal(fmt::format("Dataset {} has no shuffle element size", stage.path)));
  }
  undo_shuffle(chunk, stage.filter.parameters.front(), spare);
  chunk.swap(spare);
  return {};
}

std::expected<void, kel_geometry::ErrorReport> deflate_decoder(const Stage& stage,
                                                               std::string& chunk,
                                                               std::string& spare) {
  auto inflated = undo_deflate(chunk, stage.bound, stage.path, std::move(spare));
  if (!inflated) return std::unexpected(std::move(inflated.error()));
  spare = std::exchange(chunk, std::move(*inflated));
  return {};
}

std::expected<void, kel_geometry::ErrorReport> nbit_decoder(const Stage& stage, std::string& chunk,
                                                            std::string& spare) {
  const ChunkPipeline& pipeline = stage.pipeline;
  auto layout = nbit_layout(stage.filter.parameters, chunk_elements(pipeline), pipeline.chunk_bytes,
                            stage.path);
  if (!layout) return std::unexpected(std::move(layout.error()));
  if (!layout->packed) return {};
  auto unpacked = unpack_nbit(*layout, chunk, spare, stage.path);
  if (unpacked) chunk.swap(spare);
  return unpacked;
}

std::expected<void, kel_geometry::ErrorReport> scale_offset_decoder(const Stage& stage,
                                                                    std::string& chunk,
                                                                    std::string& spare) {
  const ChunkPipeline& pipeline = stage.pipeline;
  auto layout = scale_offset_layout(stage.filter.parameters, chunk_elements(pipeline),
                                    pipeline.chunk_bytes, stage.path);
  if (!layout) return std::unexpected(std::move(layout.error()));
  if (layout->stored_whole) return {};
  auto unpacked = unpack_scale_offset(*layout, chunk, spare, stage.path);
  if (unpacked) chunk.swap(spare);
  return unpacked;
}

std::expected<void, kel_geometry::ErrorReport> szip_decoder(const Stage& stage, std::string& chunk,
                                                            std::string& spare) {
  auto layout = szip_layout(stage.filter.parameters, stage.path);
  if (!layout) return std::unexpected(std::move(layout.error()));
  auto decoded = undo_szip(*layout, chunk, stage.bound, spare, stage.path);
  if (decoded) chunk.swap(spare);
  return decoded;
}

// A filter the reader undoes itself.
struct FilterCodec {
  int id;
  // The most bytes the filter adds to what it is given beyond a growth in proportion to it, which
  // a chunk's budget holds: deflate's zlib wrapping and the end of its last block, Fletcher-32's
  // sum, n-bit's last partial byte, scale-offset's header (and a partial byte), szip's size.
  std::uint64_t added_bytes;
  // Reads the filter's stored parameters as its decoder reads them.
  std::expected<void, kel_geometry::ErrorReport> (*check)(const ChunkPipeline&, const ChunkFilter&,
                                                          const std::string&);
  Undo undo;
};

constexpr std::array kCodecs = {
    FilterCodec{filter_id::deflate, 2 + 5 + 6, no_parameters_read, deflate_decoder},
    FilterCodec{filter_id::shuffle, 0, no_parameters_read, shuffle_decoder},
    FilterCodec{filter_id::fletcher32, kChecksumBytes, no_parameters_read, fletcher32_decoder},
    FilterCodec{filter_id::szip, 4, check_szip, szip_decoder},
    FilterCodec{filter_id::nbit, 1, check_nbit, nbit_decoder},
    FilterCodec{filter_id::scale_offset, 22, check_scale_offset, scale_offset_decoder},
};

const FilterCodec* codec_of(int id) {
  const auto* found = std::ranges::find(kCodecs, id, &FilterCodec::id);
  return found == kCodecs.end() ? nullptr : found;
}

// Whether any filter of the pipeline before the one at `n` was applied to the chunk.
bool applied_before(std::size_t n, std::uint32_t skipped) {
  for (std::size_t before = 0; before < n; ++before) {
    if (applied(before, skipped)) return true;
  }
  return false;
}

}  // namespace

std::expected<ChunkPipeline, kel_geometry::ErrorReport> own_chunk_pipeline(
    std::vector<ChunkFilter> filters, std::vector<std::uint64_t> chunk_shape,
    bool edge_chunks_unfiltered, std::uint64_t chunk_bytes, std::uint64_t most_stored_bytes,
    const std::string& path) {
  ChunkPipeline pipeline{std::move(chunk_shape), chunk_bytes, std::move(filters),
                         edge_chunks_unfiltered};
  pipeline.budget_bytes = kel_helper::saturating_multiply(chunk_bytes, kChunkBudgetMultiple);
  pipeline.most_stored_bytes = most_stored_bytes;
  for (const ChunkFilter& filter : pipeline.filters) {
    const FilterCodec* codec = codec_of(filter.id);
    // A writer without an optional filter stores the chunks as they are and says so in each
    // chunk's filter mask: only a chunk that went through it is refused.
    if (codec == nullptr) {
      if (!filter.optional) return std::unexpected(not_read(filter, path));
      continue;
    }
    if (auto checked = codec->check(pipeline, filter, path); !checked) {
      return std::unexpected(std::move(checked.error()));
    }
    pipeline.budget_bytes = kel_helper::saturating_add(pipeline.budget_bytes, codec->added_bytes);
  }
  return pipeline;
}

std::expected<void, kel_geometry::ErrorReport> check_stored_size(const ChunkPipeline& pipeline,
                                                                 std::uint64_t stored_bytes,
                                                                 std::uint32_t skipped,
                                                                 const std::string& path) {
  if (applied_before(pipeline.filters.size(), skipped)) {
    if (stored_bytes > pipeline.most_stored_bytes) {
      return std::unexpected(refusal(
          fmt::format("Dataset {} holds a compressed chunk of {} bytes, more than the reader's "
                      "limit of {} bytes",
                      path, stored_bytes, pipeline.most_stored_bytes)));
    }
    return {};
  }
  if (stored_bytes != pipeline.chunk_bytes) {
    return std::unexpected(wrong_size(pipeline, stored_bytes, path));
  }
  return {};
}

std::uint64_t chunk_decoding_bytes(const ChunkPipeline& pipeline, std::uint64_t file_bytes) {
  if (pipeline.filters.empty()) return std::min(pipeline.chunk_bytes, file_bytes);
  return kel_helper::saturating_multiply(pipeline.budget_bytes, 2);
}

std::expected<void, kel_geometry::ErrorReport> undo_chunk_filters(const ChunkPipeline& pipeline,
                                                                  std::string& chunk,
                                                                  std::string& spare,
                                                                  std::uint32_t skipped,
                                                                  const std::string& path) {
  for (std::size_t n = pipeline.filters.size(); n-- > 0;) {
    if (!applied(n, skipped)) continue;
    const ChunkFilter& filter = pipeline.filters[n];
    const FilterCodec* codec = codec_of(filter.id);
    if (codec == nullptr) return std::unexpected(not_read(filter, path));
    // The first filter applied was given the chunk itself; each later one the output of another,
    // within the chunk's budget.
    const Stage stage{pipeline, filter,
                      applied_before(n, skipped) ? pipeline.budget_bytes : pipeline.chunk_bytes,
                      path};
    if (auto undone = codec->undo(stage, chunk, spare); !undone) return undone;
  }
  if (chunk.size() != pipeline.chunk_bytes) {
    return std::unexpected(wrong_size(pipeline, chunk.size(), path));
  }
  return {};
}

}  // namespace kel_parsers::resqml::detail
