// The text productions of SFS and SFSPLUS geometry files: geometry heads, coordinate tuples, the
// separator between tuples and the index tuples of triangle and tetrahedron nets.
//
// Every production is a pure function over the unconsumed text. It succeeds with the rest and its
// value, is incomplete when the text ends while everything read so far still matched (more text
// may complete it), or fails; it consumes nothing unless it succeeds.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string_view>
#include <variant>

#include "kel_geometry/records.hpp"
#include "kel_parsers/lib/int_tokens.hpp"

namespace kel_parsers::sfs {

// What is being read. Codes 0 to 11 are those of the geometry keywords; the index lists follow
// the vertex list of a net; NoState stands for no geometry (an empty stack, a head written EMPTY).
enum class SfsGeometryState : std::uint8_t {
  Point = 0,
  LineString = 1,
  Polygon = 2,
  PolyhedralSurface = 3,
  Triangle = 4,
  Tin = 5,
  MultiPoint = 6,
  MultiLineString = 7,
  MultiPolygon = 8,
  Collection = 9,
  TriangleNet = 10,
  TetrahedronNet = 11,
  TriangleIndexList = 12,
  TetrahedronIndexList = 13,
  NoState = 14,
};

struct GeometryKeyword {
  std::string_view text;  // lower case, with its trailing blank
  SfsGeometryState state;
};

// Tried in this order; the trailing blank keeps "triangle " from matching "trianglenet ".
inline constexpr std::array<GeometryKeyword, 12> kGeometryKeywords = {{
    {"point ", SfsGeometryState::Point},
    {"linestring ", SfsGeometryState::LineString},
    {"polygon ", SfsGeometryState::Polygon},
    {"polyhedralsurface ", SfsGeometryState::PolyhedralSurface},
    {"triangle ", SfsGeometryState::Triangle},
    {"tin ", SfsGeometryState::Tin},
    {"multipoint ", SfsGeometryState::MultiPoint},
    {"multilinestring ", SfsGeometryState::MultiLineString},
    {"multipolygon ", SfsGeometryState::MultiPolygon},
    {"geometrycollection ", SfsGeometryState::Collection},
    {"trianglenet ", SfsGeometryState::TriangleNet},
    {"tetrahedronnet ", SfsGeometryState::TetrahedronNet},
}};

inline constexpr std::string_view kEarlyEndOfBuffer = "early End of Buffer or wrong fileformat";
inline constexpr std::string_view kWrongFormatAfterKeyword =
    "wrong file format (after check_geometry)";
inline constexpr std::string_view kCollectionInCollection =
    "wrong file format (found GeometryColl in GeometryColl)";
inline constexpr std::string_view kNetsOnlyInSfsPlus =
    "Trianglenet/Tetrahedronnet only supported in SFSP";

// Space, tab, line feed and carriage return.
[[nodiscard]] constexpr bool is_blank_text(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
// The text from its first byte that is not blank text.
[[nodiscard]] std::string_view skip_blank_text(std::string_view text);

struct GeometryType {
  SfsGeometryState state = SfsGeometryState::NoState;
  bool is_3d = false;  // the keyword was followed by "z "
  bool operator==(const GeometryType&) const = default;
};

// A keyword of kGeometryKeywords at the very start of the text, then an optional "z ".
[[nodiscard]] TokenResult<GeometryType> parse_geometry_type(std::string_view text);

// A head: the keyword's state, or NoState for a head written EMPTY.
using GeometryHead = GeometryType;

// Why a head was refused: incomplete or failed, with the message the head fails with.
struct HeadStop {
  TokenStopKind kind = TokenStopKind::failed;
  std::string_view message;
  bool operator==(const HeadStop&) const = default;
};

// Keyword, optional "z ", then directly "(" (a body follows) or "EMPTY". A keyword that is missing
// or cut off is kEarlyEndOfBuffer; neither "(" nor "EMPTY" after it is kWrongFormatAfterKeyword;
// a body of a geometry collection inside a geometry collection is kCollectionInCollection; a
// body of a net outside SFSPLUS is kNetsOnlyInSfsPlus.
[[nodiscard]] std::expected<TokenParsed<GeometryHead>, HeadStop> parse_geometry_header(
    std::string_view text, SfsGeometryState enclosing, bool sfsplus);

// At most one blank, x, exactly one blank, y, at most one blank (z is 0). Incomplete when nothing
// follows the last number: another digit could.
[[nodiscard]] TokenResult<kel_geometry::Point> parse_point_2d(std::string_view text);
// The same with x, y and z.
[[nodiscard]] TokenResult<kel_geometry::Point> parse_point_3d(std::string_view text);

// Blank text, ",", blank text; the rest starts at the next byte that is not blank, so it is
// incomplete until one arrives.
[[nodiscard]] TokenResult<std::monostate> parse_point_separator(std::string_view text);

// One optional blank, three (four) unsigned decimal indices separated by single blanks, one
// optional blank.
[[nodiscard]] TokenResult<std::array<std::uint64_t, 3>> parse_triangle_indices(
    std::string_view text);
[[nodiscard]] TokenResult<std::array<std::uint64_t, 4>> parse_tetrahedron_indices(
    std::string_view text);

}  // namespace kel_parsers::sfs
