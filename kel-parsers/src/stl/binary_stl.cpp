// Binary STL: fixed-size little-endian facet records after an 80-byte header.
#include <fmt/format.h>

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

}  // namespace

std::expected<std::vector<Facet>, StlReadError> read_binary_facets(
    std::span<const std::byte> bytes) {
  if (bytes.size() < header_size + count_size) {
    return std::unexpected(StlReadError{
        StlReadError::Kind::Io,
        fmt::format("the file ends after {} bytes, inside the {}-byte binary STL header",
                    bytes.size(), header_size + count_size)});
  }
  const std::uint64_t announced = little_endian_u32(bytes.data() + header_size);
  const auto records = bytes.subspan(header_size + count_size);
  const std::uint64_t present = records.size() / record_size;
  if (present < announced) {
    return std::unexpected(StlReadError{
        StlReadError::Kind::Io,
        fmt::format("the file holds {} of the {} facets it announces", present, announced)});
  }
  std::vector<Facet> facets;
  facets.reserve(static_cast<std::size_t>(announced));
  for (std::uint64_t i = 0; i < announced; ++i) {
    const std::byte* record = records.data() + i * record_size;
    Facet facet;
    facet.normal = vertex_at(record + normal_offset);
    for (std::size_t c = 0; c < facet.corners.size(); ++c) {
      facet.corners[c] = vertex_at(record + corners_offset + c * vertex_size);
    }
    facets.push_back(facet);
  }
  return facets;
}

}  // namespace kel_parsers::stl
