// Telling the STL layouts apart and reading a whole file for them.
#include "kel_parsers/stl/facets.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>

#include "stl_layouts.hpp"

namespace kel_parsers::stl {
namespace {

constexpr std::string_view ascii_marker = "facet normal";
constexpr std::size_t scan_chunk = std::size_t{1} << 16;

struct Layout {
  bool ascii = false;
  std::uint64_t size = 0;
};

// Reads the whole source once, a chunk at a time, for the ASCII marker and the file's length.
// The last bytes of each chunk are kept before the next, so a marker cut by a read is found.
std::expected<Layout, StlReadError> scan_layout(ByteSource& source) {
  Layout layout;
  // Filled by each read before it is looked at, so it is not cleared first.
  const auto buffer = std::make_unique_for_overwrite<std::byte[]>(scan_chunk + ascii_marker.size());
  std::size_t kept = 0;
  for (;;) {
    auto got = source.read(std::span(buffer.get() + kept, scan_chunk));
    if (!got) return std::unexpected(StlReadError{StlReadError::Kind::Io, got.error().text()});
    if (*got == 0) return layout;
    layout.size += *got;
    const std::size_t filled = kept + *got;
    if (is_ascii_stl(std::span(buffer.get(), filled))) {
      layout.ascii = true;
      return layout;
    }
    kept = std::min(filled, ascii_marker.size() - 1);
    std::memmove(buffer.get(), buffer.get() + filled - kept, kept);
  }
}

}  // namespace

std::string diagnostic_text(const StlReadError& error) {
  return fmt::format("{}({})", error.kind == StlReadError::Kind::Io ? "IOError" : "ParseError",
                     error.detail);
}

bool is_ascii_stl(std::span<const std::byte> bytes) {
  // The C library's search runs at memory speed; a byte-by-byte one would be the bottleneck of
  // reading a large binary file.
  return ::memmem(bytes.data(), bytes.size(), ascii_marker.data(), ascii_marker.size()) != nullptr;
}

std::expected<void, FacetStop> stream_facets(ByteSource& source, const FacetSink& sink) {
  auto layout = scan_layout(source);
  if (!layout) return std::unexpected(FacetStop(std::move(layout.error())));
  if (auto moved = source.seek(0); !moved) {
    return std::unexpected(FacetStop(StlReadError{StlReadError::Kind::Io, moved.error().text()}));
  }
  if (layout->ascii) return stream_ascii_facets(source, sink);
  return stream_binary_facets(source, layout->size, sink);
}

std::expected<std::vector<Facet>, StlReadError> read_facets(ByteSource& source) {
  std::vector<Facet> facets;
  auto streamed = stream_facets(
      source, [&](const Facet& facet) -> std::expected<void, kel_geometry::ErrorReport> {
        facets.push_back(facet);
        return {};
      });
  // Collecting never refuses a facet, so only the file can have stopped the reading.
  if (!streamed) return std::unexpected(std::get<StlReadError>(std::move(streamed.error())));
  return facets;
}

std::expected<std::vector<Facet>, StlReadError> read_facets(std::span<const std::byte> bytes) {
  SpanSource source(bytes);
  return read_facets(source);
}

}  // namespace kel_parsers::stl
