// STL files as a facet list: ASCII and binary STL, told apart by their content.
#pragma once

#include <array>
#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "kel_parsers/lib/byte_source.hpp"

namespace kel_parsers::stl {

using Vertex = std::array<float, 3>;

struct Facet {
  Vertex normal{};
  std::array<Vertex, 3> corners{};
  bool operator==(const Facet&) const = default;
};

// Why a facet list could not be read: malformed content, or input that ended too early or could
// not be read at all.
struct StlReadError {
  enum class Kind { Parse, Io };
  Kind kind = Kind::Parse;
  std::string detail;
  bool operator==(const StlReadError&) const = default;
};

// "ParseError(<detail>)" or "IOError(<detail>)": the form in which the import reports it.
[[nodiscard]] std::string diagnostic_text(const StlReadError& error);

// A file containing the text "facet normal" anywhere is ASCII STL; any other is binary STL.
[[nodiscard]] bool is_ascii_stl(std::span<const std::byte> bytes);

// The facets of a whole STL file in file order. Binary STL: bytes after the facets its count
// announces are ignored; fewer bytes than announced is an Io error.
[[nodiscard]] std::expected<std::vector<Facet>, StlReadError> read_facets(
    std::span<const std::byte> bytes);

// Reads the source to its end, then as read_facets; a failing read is an Io error.
[[nodiscard]] std::expected<std::vector<Facet>, StlReadError> read_facets(ByteSource& source);

}  // namespace kel_parsers::stl
