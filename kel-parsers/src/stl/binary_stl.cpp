// Binary STL: fixed-size little-endian facet records after an 80-byte header.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "stl_layouts.hpp"

namespace kel_parsers::stl {
namespace {

constexpr std::size_t header_size = 80;
constexpr std::size_t count_size = 4;
constexpr std::size_t record_size = 50;
// Within a record: the normal, then the three corners; the 2-byte attribute field is ignored.
constexpr std::size_t normal_offset = 0;
constexpr std::size_t corners_offset = 12;
constexpr std::size_t vertex_size = 12;

std::uint32_t little_endian_u32(const std::byte* at) {
  std::uint32_t value = 0;
  std::memcpy(&value, at, sizeof value);
  if constexpr (std::endian::native == std::endian::big) value = std::byteswap(value);
  return value;
}

Vertex vertex_at(const std::byte* at) {
  Vertex vertex{};
  for (std::size_t i = 0; i < vertex.size(); ++i) {
    vertex[i] = std::bit_cast<float>(little_endian_u32(at + 4 * i));
  }
  return vertex;
}

// Records per read: whole records only, so none is ever split between two reads.
constexpr std::size_t records_per_read = 1310;

Facet facet_at(const std::byte* record) {
  Facet facet;
  facet.normal = vertex_at(record + normal_offset);
  for (std::size_t c = 0; c < facet.corners.size(); ++c) {
    facet.corners[c] = vertex_at(record + corners_offset + c * vertex_size);
  }
  return facet;
}

std::unexpected<FacetStop> io_error(std::string detail) {
  return std::unexpected(FacetStop(StlReadError{StlReadError::Kind::Io, std::move(detail)}));
}

}  // namespace

std::expected<void, FacetStop> stream_binary_facets(ByteSource& source, std::uint64_t size,
                                                    const FacetSink& sink) {
  std::array<std::byte, header_size + count_size> header{};
  auto got = read_full(source, header);
  if (!got) return io_error(got.error().text());
  if (*got < header.size()) {
    return io_error(fmt::format(
        "the file ends after {} bytes, inside the {}-byte binary STL header", *got, header.size()));
  }
  const std::uint64_t announced = little_endian_u32(header.data() + header_size);
  // The file's length tells before the first facet whether all announced ones are there.
  const std::uint64_t present =
      (std::max(size, std::uint64_t{header.size()}) - header.size()) / record_size;
  if (present < announced) {
    return io_error(
        fmt::format("the file holds {} of the {} facets it announces", present, announced));
  }
  std::vector<std::byte> buffer(
      static_cast<std::size_t>(std::min<std::uint64_t>(records_per_read, announced)) * record_size);
  for (std::uint64_t done = 0; done < announced;) {
    const auto records =
        static_cast<std::size_t>(std::min<std::uint64_t>(records_per_read, announced - done));
    auto read = read_full(source, std::span(buffer).first(records * record_size));
    if (!read) return io_error(read.error().text());
    // The file shrank while it was read.
    if (*read < records * record_size) {
      return io_error(fmt::format("the file holds {} of the {} facets it announces",
                                  done + *read / record_size, announced));
    }
    for (std::size_t i = 0; i < records; ++i) {
      if (auto taken = sink(facet_at(buffer.data() + i * record_size)); !taken) {
        return std::unexpected(FacetStop(std::move(taken.error())));
      }
    }
    done += records;
  }
  return {};
}

}  // namespace kel_parsers::stl
