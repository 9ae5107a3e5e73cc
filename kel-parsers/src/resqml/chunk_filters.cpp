// HDF5's shuffle, Fletcher-32 and deflate filters undone from their definitions, deflate within a
// bound.
#include "chunk_filters.hpp"

#include <fmt/format.h>
#include <hdf5.h>

#include <algorithm>
#include <array>
#include <utility>

#include "hdf5_errors.hpp"
#include "kel_parsers/resqml/deflate_stream.hpp"
#include "kel_parsers/resqml/overwritten_memory.hpp"

namespace kel_parsers::resqml::detail {
namespace {

constexpr std::size_t kChecksumBytes = 4;  // what Fletcher-32 appends
constexpr std::size_t kMostParameters = 32;

bool can_undo(int id) {
  return id == H5Z_FILTER_DEFLATE || id == H5Z_FILTER_SHUFFLE || id == H5Z_FILTER_FLETCHER32;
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

// The refusal of chunks stored through a filter the library does not have.
kel_geometry::ErrorReport not_read(const ChunkFilter& filter, const std::string& path) {
  const std::string named = filter.name.empty()
                                ? fmt::format("filter {}", filter.id)
                                : fmt::format("the {} filter ({})", filter.name, filter.id);
  return refusal(fmt::format("Dataset {} is compressed with {}, which this reader does not read",
                             path, named));
}

// Whether the library has the filter built in or registered: plugin loading is off, so asking
// never makes it load a shared library (a file chooses its filters' ids, and the library would
// open every library of its plugin folder looking for one).
bool library_has(const ChunkFilter& filter) {
  if (H5Zfilter_avail(filter.id) > 0) return true;
  // The library records why it has no such filter; the caller says it for the reader.
  H5Eclear2(H5E_DEFAULT);
  return false;
}

}  // namespace

std::expected<std::optional<ChunkPipeline>, kel_geometry::ErrorReport> own_chunk_pipeline(
    Hdf5Handle::Id creation, std::uint64_t chunk_bytes, const std::string& path) {
  ChunkPipeline pipeline;
  pipeline.chunk_bytes = chunk_bytes;
  std::array<hsize_t, H5S_MAX_RANK> chunk{};
  const int rank = H5Pget_chunk(creation, H5S_MAX_RANK, chunk.data());
  if (rank < 0) return std::unexpected(library_error("unable to get chunk dimensions"));
  pipeline.chunk_shape.assign(chunk.begin(), chunk.begin() + rank);
  unsigned options = 0;
  if (H5Pget_chunk_opts(creation, &options) < 0) {
    return std::unexpected(library_error("unable to get chunk options"));
  }
  pipeline.edge_chunks_unfiltered = (options & H5D_CHUNK_DONT_FILTER_PARTIAL_CHUNKS) != 0;
  const int count = H5Pget_nfilters(creation);
  if (count < 0) return std::unexpected(library_error("unable to get filters"));
  std::optional<std::string> other;  // a filter that cannot be undone here
  for (int n = 0; n < count; ++n) {
    unsigned flags = 0;
    std::size_t parameters = kMostParameters;
    std::vector<unsigned> values(kMostParameters);
    std::array<char, 64> name{};
    unsigned config = 0;
    const H5Z_filter_t id = H5Pget_filter2(creation, static_cast<unsigned>(n), &flags, &parameters,
                                           values.data(), name.size(), name.data(), &config);
    if (id < 0) return std::unexpected(library_error("unable to get filter"));
    values.resize(std::min(parameters, kMostParameters));
    pipeline.filters.push_back({id, std::move(values), name.data()});
    if (!library_has(pipeline.filters.back())) {
      // A writer without an optional filter stores the chunks as they are and says so in each
      // chunk's filter mask: only a chunk that went through it is refused.
      if ((flags & H5Z_FLAG_OPTIONAL) != 0) continue;
      return std::unexpected(not_read(pipeline.filters.back(), path));
    }
    if (!can_undo(id) && !other) other = name[0] != '\0' ? name.data() : std::to_string(id);
  }
  if (!other) return pipeline;
  const bool deflated =
      std::any_of(pipeline.filters.begin(), pipeline.filters.end(),
                  [](const ChunkFilter& f) { return f.id == H5Z_FILTER_DEFLATE; });
  if (!deflated) return std::nullopt;
  return std::unexpected(refusal(fmt::format(
      "Dataset {} is compressed with deflate and the {} filter together, which this reader "
      "does not read",
      path, *other)));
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
    if (filter.id == H5Z_FILTER_FLETCHER32) {
      if (auto checked = undo_fletcher32(chunk, path); !checked) return checked;
    } else if (filter.id == H5Z_FILTER_SHUFFLE) {
      if (filter.parameters.empty()) {
        return std::unexpected(
            refusal(fmt::format("Dataset {} has no shuffle element size", path)));
      }
      undo_shuffle(chunk, filter.parameters.front(), spare);
      chunk.swap(spare);
    } else if (filter.id == H5Z_FILTER_DEFLATE) {
      // It was given the chunk with the checksums of the filters applied before it.
      std::uint64_t bound = pipeline.chunk_bytes;
      for (std::size_t before = 0; before < n; ++before) {
        if (applied(before, skipped) && pipeline.filters[before].id == H5Z_FILTER_FLETCHER32) {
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
