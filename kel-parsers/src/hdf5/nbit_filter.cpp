// The n-bit filter's parameters and packing, from HDF5's definition of the filter: the parameter
// list starts with its own length, whether the type needs no packing, the elements of a chunk and
// a class code; an integer or floating-point number (class 1) follows with its size, byte order (0
// little-endian, 1 big-endian), precision and offset.
#include "nbit_filter.hpp"

#include <fmt/format.h>

#include "chunk_refusals.hpp"
#include "kel_parsers/resqml/overwritten_memory.hpp"
#include "packed_bits.hpp"

namespace kel_parsers::resqml::detail {
namespace {

constexpr std::string_view kNbitName = "n-bit";
constexpr std::size_t kAtomicParameters = 8;
constexpr unsigned kAtomicClass = 1;
constexpr unsigned kLargestElement = 8;

}  // namespace

std::expected<NbitLayout, kel_geometry::ErrorReport> nbit_layout(
    std::span<const unsigned> parameters, std::uint64_t chunk_elements, std::uint64_t chunk_bytes,
    const std::string& path) {
  if (parameters.size() < 3 || parameters[0] != parameters.size()) {
    return std::unexpected(
        unread_settings(path, kNbitName, fmt::format("{} parameters", parameters.size())));
  }
  // Types whose every bit counts are stored as they are, whatever they are.
  if (parameters[1] != 0) return NbitLayout{.packed = false};
  if (parameters.size() != kAtomicParameters || parameters[3] != kAtomicClass) {
    return std::unexpected(unread_settings(path, kNbitName, "a type of several numbers"));
  }
  NbitLayout layout{.packed = parameters[1] == 0,
                    .elements = parameters[2],
                    .size = parameters[4],
                    .big_endian = parameters[5] == 1,
                    .precision = parameters[6],
                    .offset = parameters[7]};
  if (layout.size == 0 || layout.size > kLargestElement) {
    return std::unexpected(
        unread_settings(path, kNbitName, fmt::format("{}-byte numbers", layout.size)));
  }
  if (parameters[5] > 1) {
    return std::unexpected(
        unread_settings(path, kNbitName, fmt::format("byte order {}", parameters[5])));
  }
  if (layout.precision == 0 || layout.precision > layout.size * 8 ||
      layout.offset > layout.size * 8 - layout.precision) {
    return std::unexpected(
        unread_settings(path, kNbitName,
                        fmt::format("{} bits from bit {} of {}-byte numbers", layout.precision,
                                    layout.offset, layout.size)));
  }
  if (layout.elements != chunk_elements || layout.elements * layout.size != chunk_bytes) {
    return std::unexpected(
        unread_settings(path, kNbitName,
                        fmt::format("{} numbers of {} bytes in chunks of {} bytes", layout.elements,
                                    layout.size, chunk_bytes)));
  }
  return layout;
}

std::expected<void, kel_geometry::ErrorReport> unpack_nbit(const NbitLayout& layout,
                                                           const std::string& packed,
                                                           std::string& elements,
                                                           const std::string& path) {
  // The writer rounds the packed bits up to whole bytes, and adds one more byte where they end on
  // a byte's boundary; nothing past the last value's bits is read.
  const auto needed = PackedBits::bytes_for(layout.elements, layout.precision);
  if (!needed || packed.size() < *needed) {
    return std::unexpected(
        chunk_too_short(path, packed.size(), "n-bit packed values", needed.value_or(UINT64_MAX)));
  }
  resize_for_overwrite(elements, layout.elements * layout.size);
  PackedBits bits(packed);
  char* to = elements.data();
  for (std::uint64_t n = 0; n < layout.elements; ++n, to += layout.size) {
    store_number(to, bits.take(layout.precision) << layout.offset, layout.size, layout.big_endian);
  }
  return {};
}

}  // namespace kel_parsers::resqml::detail
