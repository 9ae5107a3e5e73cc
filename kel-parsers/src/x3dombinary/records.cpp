// Reading the fixed-size records of the X3DOM binary files.
#include "kel_parsers/x3dombinary/records.hpp"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace kel_parsers::x3dombinary {
namespace {

// N little-endian 32-bit words, or EndOfFile when the file ends before the last of them.
template <std::size_t N>
std::expected<std::array<std::uint32_t, N>, kel_geometry::ErrorReport> read_words(
    ByteSource& source) {
  std::array<std::byte, 4 * N> bytes{};
  auto got = read_full(source, bytes);
  if (!got) return std::unexpected(std::move(got.error()));
  // A record cut short counts as the end just as an empty read does: 10 bytes left of a 12-byte
  // record give EndOfFile, and those bytes are not handed on.
  if (*got < bytes.size()) return std::unexpected(kel_geometry::ErrorReport(EndOfFile{}));
  std::array<std::uint32_t, N> words{};
  std::memcpy(words.data(), bytes.data(), bytes.size());
  // The copy above takes the bytes in the machine's own order, so a big-endian machine has to turn
  // each word round. The bytes 00 00 80 3F must become 0x3F800000, which is 1.0 as a float.
  if constexpr (std::endian::native == std::endian::big) {
    for (auto& word : words) word = std::byteswap(word);
  }
  return words;
}

double widened(std::uint32_t bits) {
  return static_cast<double>(std::bit_cast<float>(bits));
}

}  // namespace

std::string display_text(const EndOfFile&) {
  return "failed to fill whole buffer";
}

// Lets a loop over records tell the expected end of a file from a failure to read it, as both
// arrive as an ErrorReport.
bool is_end_of_file(const kel_geometry::ErrorReport& report) {
  return report.error_as<EndOfFile>() != nullptr;
}

std::expected<kel_geometry::Point, kel_geometry::ErrorReport> read_coord_record(
    ByteSource& coordinates) {
  auto words = read_words<3>(coordinates);
  if (!words) return std::unexpected(std::move(words.error()));
  return kel_geometry::Point{widened((*words)[0]), widened((*words)[1]), widened((*words)[2])};
}

std::expected<kel_geometry::Triangle, kel_geometry::ErrorReport> read_index_record(
    ByteSource& indexes) {
  auto words = read_words<3>(indexes);
  if (!words) return std::unexpected(std::move(words.error()));
  // The words are unsigned, so FF FF FF FF names vertex 4294967295 and not -1. Whether such a
  // vertex exists is left to the caller, who knows the vertex count.
  return kel_geometry::new_triangle((*words)[0], (*words)[1], (*words)[2]);
}

std::expected<kel_geometry::Color, kel_geometry::ErrorReport> read_color_record(
    ByteSource& colours) {
  auto words = read_words<4>(colours);
  if (!words) return std::unexpected(std::move(words.error()));
  const auto channel = [&](std::size_t i) { return std::bit_cast<float>((*words)[i]); };
  // The file holds red, green, blue, alpha, while the initializers must follow the order in which
  // Color declares its members, alpha first; hence the index 3 ahead of 0.
  return kel_geometry::Color{.a = channel(3), .r = channel(0), .g = channel(1), .b = channel(2)};
}

}  // namespace kel_parsers::x3dombinary
