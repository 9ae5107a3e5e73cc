// STL files as a facet list: ASCII and binary STL, told apart by their content.
#pragma once

#include <array>
#include <cstddef>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "kel_geometry/error.hpp"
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

// Takes the facets of a file one at a time, in file order; an error stops the reading.
using FacetSink = std::function<std::expected<void, kel_geometry::ErrorReport>(const Facet&)>;

// Why streaming stopped: the file is no STL it can read, or the sink refused a facet.
using FacetStop = std::variant<StlReadError, kel_geometry::ErrorReport>;

// Hands every facet of the source to the sink, holding no more of the file than one read at a
// time, however large it is. The source is read twice: once whole to tell the layouts apart (the
// ASCII marker may stand anywhere), then from its start (it must be able to seek there). Binary
// STL: bytes after the facets its count announces are ignored; fewer bytes than announced is an
// Io error, found before any facet is handed over. A failing read is an Io error.
[[nodiscard]] std::expected<void, FacetStop> stream_facets(ByteSource& source,
                                                           const FacetSink& sink);

// The facets of a whole STL file in file order, as stream_facets finds them.
[[nodiscard]] std::expected<std::vector<Facet>, StlReadError> read_facets(
    std::span<const std::byte> bytes);
[[nodiscard]] std::expected<std::vector<Facet>, StlReadError> read_facets(ByteSource& source);

}  // namespace kel_parsers::stl
