// HDF5's shuffle, Fletcher-32 and deflate filters undone from their definitions, n-bit,
// scale-offset and szip by their own decoders; each stage within what the stages before it can
// have made of the chunk.
#include "chunk_filters.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <numeric>
#include <utility>

#include "chunk_refusals.hpp"
#include "hdf5_errors.hpp"
#include "hdf5_reader/reader_protocol.hpp"
#include "kel_parsers/resqml/deflate_stream.hpp"
#include "kel_parsers/resqml/overwritten_memory.hpp"
#include "nbit_filter.hpp"
#include "scale_offset_filter.hpp"
#include "szip_filter.hpp"

namespace kel_parsers::resqml::detail {
namespace {

namespace filter_id = hdf5_reader::filter_id;

constexpr std::size_t kChecksumBytes = 4;  // what Fletcher-32 appends

bool can_undo(int id) {
  return id == filter_id::deflate || id == filter_id::shuffle || id == filter_id::fletcher32 ||
         id == filter_id::nbit || id == filter_id::scale_offset || id == filter_id::szip;
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

// The most bytes the filter `id` can write for `given` bytes. Deflate's is zlib's bound for any
// settings of any of its encoders (stored blocks included), with the zlib format's 6 bytes around
// the stream; n-bit ends its packed bits with at most one byte more than the chunk, scale-offset
// adds its 21-byte header and one, szip its 4-byte size (HDF5 stores a chunk szip would grow
// without szip instead).
std::uint64_t most_written(int id, std::uint64_t given) {
  switch (id) {
    case filter_id::deflate:
      return saturating_add(given, given / 8 + given / 64 + 2 + 5 + 6);
    case filter_id::fletcher32:
      return saturating_add(given, kChecksumBytes);
    case filter_id::nbit:
      return saturating_add(given, 1);
    case filter_id::scale_offset:
      return saturating_add(given, 22);
    case filter_id::szip:
      return saturating_add(given, 4);
    default:
      return given;
  }
}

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

// The most bytes the filter at `n` can have been given when the chunk was written: the chunk's
// declared bytes, grown by each filter applied before it. What undoing it gives may be no more.
std::uint64_t most_given(const ChunkPipeline& pipeline, std::size_t n, std::uint32_t skipped) {
  std::uint64_t given = pipeline.chunk_bytes;
  for (std::size_t before = 0; before < n; ++before) {
    if (applied(before, skipped)) given = most_written(pipeline.filters[before].id, given);
  }
  return given;
}

std::uint64_t chunk_elements(const ChunkPipeline& pipeline) {
  return std::accumulate(pipeline.chunk_shape.begin(), pipeline.chunk_shape.end(), std::uint64_t{1},
                         [](std::uint64_t product, std::uint64_t length) {
                           return length != 0 && product > UINT64_MAX / length ? UINT64_MAX
                                                                               : product * length;
                         });
}

template <typename Layout>
std::expected<void, kel_geometry::ErrorReport> without_value(
    std::expected<Layout, kel_geometry::ErrorReport> layout) {
  if (!layout) return std::unexpected(std::move(layout.error()));
  return {};
}

// Reads the parameters of each filter that has a decoder of its own as that decoder reads them.
std::expected<void, kel_geometry::ErrorReport> check_parameters(const ChunkPipeline& pipeline,
                                                                const std::string& path) {
  const std::uint64_t elements = chunk_elements(pipeline);
  for (const ChunkFilter& filter : pipeline.filters) {
    const std::span<const unsigned> parameters = filter.parameters;
    std::expected<void, kel_geometry::ErrorReport> checked;
    if (filter.id == filter_id::nbit) {
      checked = without_value(nbit_layout(parameters, elements, pipeline.chunk_bytes, path));
    } else if (filter.id == filter_id::scale_offset) {
      checked =
          without_value(scale_offset_layout(parameters, elements, pipeline.chunk_bytes, path));
    } else if (filter.id == filter_id::szip) {
      checked = without_value(szip_layout(parameters, path));
    }
    if (!checked) return checked;
  }
  return {};
}

// Undoes the filter at `n`, which was applied, from `chunk` into `chunk` (`spare` holding the
// memory it does not use).
std::expected<void, kel_geometry::ErrorReport> undo_filter(const ChunkPipeline& pipeline,
                                                           std::size_t n, std::uint32_t skipped,
                                                           std::string& chunk, std::string& spare,
                                                           const std::string& path) {
  const ChunkFilter& filter = pipeline.filters[n];
  const std::span<const unsigned> parameters = filter.parameters;
  switch (filter.id) {
    case filter_id::fletcher32:
      return undo_fletcher32(chunk, path);
    case filter_id::shuffle:
      if (parameters.empty()) {
        return std::unexpected(
            refusal(fmt::format("Dataset {} has no shuffle element size", path)));
      }
      undo_shuffle(chunk, parameters.front(), spare);
      chunk.swap(spare);
      return {};
    case filter_id::deflate: {
      auto inflated = undo_deflate(chunk, most_given(pipeline, n, skipped), path, std::move(spare));
      if (!inflated) return std::unexpected(std::move(inflated.error()));
      spare = std::exchange(chunk, std::move(*inflated));
      return {};
    }
    case filter_id::nbit: {
      auto layout = nbit_layout(parameters, chunk_elements(pipeline), pipeline.chunk_bytes, path);
      if (!layout) return std::unexpected(std::move(layout.error()));
      if (!layout->packed) return {};
      auto unpacked = unpack_nbit(*layout, chunk, spare, path);
      if (unpacked) chunk.swap(spare);
      return unpacked;
    }
    case filter_id::scale_offset: {
      auto layout =
          scale_offset_layout(parameters, chunk_elements(pipeline), pipeline.chunk_bytes, path);
      if (!layout) return std::unexpected(std::move(layout.error()));
      if (layout->stored_whole) return {};
      auto unpacked = unpack_scale_offset(*layout, chunk, spare, path);
      if (unpacked) chunk.swap(spare);
      return unpacked;
    }
    case filter_id::szip: {
      auto layout = szip_layout(parameters, path);
      if (!layout) return std::unexpected(std::move(layout.error()));
      auto decoded = undo_szip(*layout, chunk, most_given(pipeline, n, skipped), spare, path);
      if (decoded) chunk.swap(spare);
      return decoded;
    }
    default:
      return std::unexpected(not_read(filter, path));
  }
}

}  // namespace

std::expected<ChunkPipeline, kel_geometry::ErrorReport> own_chunk_pipeline(
    std::vector<ChunkFilter> filters, std::vector<std::uint64_t> chunk_shape,
    bool edge_chunks_unfiltered, std::uint64_t chunk_bytes, const std::string& path) {
  // A writer without an optional filter stores the chunks as they are and says so in each
  // chunk's filter mask: only a chunk that went through it is refused.
  for (const ChunkFilter& filter : filters) {
    if (!can_undo(filter.id) && !filter.optional) return std::unexpected(not_read(filter, path));
  }
  ChunkPipeline pipeline{std::move(chunk_shape), chunk_bytes, std::move(filters),
                         edge_chunks_unfiltered};
  if (auto checked = check_parameters(pipeline, path); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  return pipeline;
}

std::expected<void, kel_geometry::ErrorReport> check_stored_size(const ChunkPipeline& pipeline,
                                                                 std::uint64_t stored_bytes,
                                                                 std::uint32_t skipped,
                                                                 const std::string& path) {
  for (std::size_t n = 0; n < pipeline.filters.size(); ++n) {
    if (applied(n, skipped)) return {};
  }
  if (stored_bytes != pipeline.chunk_bytes) {
    return std::unexpected(wrong_size(pipeline, stored_bytes, path));
  }
  return {};
}

std::expected<void, kel_geometry::ErrorReport> undo_chunk_filters(const ChunkPipeline& pipeline,
                                                                  std::string& chunk,
                                                                  std::string& spare,
                                                                  std::uint32_t skipped,
                                                                  const std::string& path) {
  for (std::size_t n = pipeline.filters.size(); n-- > 0;) {
    if (!applied(n, skipped)) continue;
    if (auto undone = undo_filter(pipeline, n, skipped, chunk, spare, path); !undone) {
      return undone;
    }
  }
  if (chunk.size() != pipeline.chunk_bytes) {
    return std::unexpected(wrong_size(pipeline, chunk.size(), path));
  }
  return {};
}

}  // namespace kel_parsers::resqml::detail
