// HDF5's shuffle, Fletcher-32 and deflate filters undone from their definitions, deflate within a
// bound.
#include "chunk_filters.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "hdf5_errors.hpp"
#include "hdf5_reader/reader_protocol.hpp"
#include "kel_parsers/resqml/deflate_stream.hpp"
#include "kel_parsers/resqml/overwritten_memory.hpp"

namespace kel_parsers::resqml::detail {
namespace {

namespace filter_id = hdf5_reader::filter_id;

constexpr std::size_t kChecksumBytes = 4;  // what Fletcher-32 appends

bool can_undo(int id) {
  return id == filter_id::deflate || id == filter_id::shuffle || id == filter_id::fletcher32;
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
    return std::unexpected(refusal(fmt::format(
        "Dataset {} holds a compressed chunk that decompresses to more than its {} bytes", path,
        bound)));
  }
  return std::unexpected(
      refusal(fmt::format("Dataset {} holds a compressed chunk that cannot be decompressed: {}",
                          path, inflated.error().message)));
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

// The refusal of chunks stored through a filter the reader cannot undo.
kel_geometry::ErrorReport not_read(const ChunkFilter& filter, const std::string& path) {
  const std::string named = filter.name.empty()
                                ? fmt::format("filter {}", filter.id)
                                : fmt::format("the {} filter ({})", filter.name, filter.id);
  return refusal(fmt::format("Dataset {} is compressed with {}, which this reader does not read",
                             path, named));
}

}  // namespace

std::expected<ChunkPipeline, kel_geometry::ErrorReport> own_chunk_pipeline(
    std::vector<ChunkFilter> filters, std::vector<std::uint64_t> chunk_shape,
    bool edge_chunks_unfiltered, std::uint64_t chunk_bytes, const std::string& path) {
  for (const ChunkFilter& filter : filters) {
    if (!can_undo(filter.id) && !filter.optional) return std::unexpected(not_read(filter, path));
  }
  return ChunkPipeline{std::move(chunk_shape), chunk_bytes, std::move(filters),
                       edge_chunks_unfiltered};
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
    const ChunkFilter& filter = pipeline.filters[n];
    if (filter.id == filter_id::fletcher32) {
      if (auto checked = undo_fletcher32(chunk, path); !checked) return checked;
    } else if (filter.id == filter_id::shuffle) {
      if (filter.parameters.empty()) {
        return std::unexpected(
            refusal(fmt::format("Dataset {} has no shuffle element size", path)));
      }
      undo_shuffle(chunk, filter.parameters.front(), spare);
      chunk.swap(spare);
    } else if (filter.id == filter_id::deflate) {
      // It was given the chunk with the checksums of the filters applied before it.
      std::uint64_t bound = pipeline.chunk_bytes;
      for (std::size_t before = 0; before < n; ++before) {
        if (applied(before, skipped) && pipeline.filters[before].id == filter_id::fletcher32) {
          bound += kChecksumBytes;
        }
      }
      auto inflated = undo_deflate(chunk, bound, path, std::move(spare));
      if (!inflated) return std::unexpected(std::move(inflated.error()));
      spare = std::exchange(chunk, std::move(*inflated));
    } else {
      return std::unexpected(not_read(filter, path));
    }
  }
  if (chunk.size() != pipeline.chunk_bytes) {
    return std::unexpected(wrong_size(pipeline, chunk.size(), path));
  }
  return {};
}

}  // namespace kel_parsers::resqml::detail
