// Telling the STL layouts apart and reading a whole file for them.
#include "kel_parsers/stl/facets.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string_view>

#include "stl_layouts.hpp"

namespace kel_parsers::stl {
namespace {

constexpr std::string_view ascii_marker = "facet normal";
constexpr std::size_t read_chunk = 1 << 16;

std::string_view as_text(std::span<const std::byte> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

std::string diagnostic_text(const StlReadError& error) {
  return fmt::format("{}({})", error.kind == StlReadError::Kind::Io ? "IOError" : "ParseError",
                     error.detail);
}

bool is_ascii_stl(std::span<const std::byte> bytes) {
  return as_text(bytes).find(ascii_marker) != std::string_view::npos;
}

std::expected<std::vector<Facet>, StlReadError> read_facets(std::span<const std::byte> bytes) {
  if (is_ascii_stl(bytes)) return read_ascii_facets(as_text(bytes));
  return read_binary_facets(bytes);
}

std::expected<std::vector<Facet>, StlReadError> read_facets(ByteSource& source) {
  // The layout is known only once the whole file has been searched for the ASCII marker, so the
  // file is held whole; it grows only by what the source actually delivers.
  std::vector<std::byte> bytes;
  for (;;) {
    const std::size_t filled = bytes.size();
    bytes.resize(filled + read_chunk);
    auto got = source.read(std::span(bytes).subspan(filled));
    if (!got) return std::unexpected(StlReadError{StlReadError::Kind::Io, got.error().text()});
    bytes.resize(filled + *got);
    if (*got == 0) break;
  }
  return read_facets(std::span<const std::byte>(bytes));
}

}  // namespace kel_parsers::stl
