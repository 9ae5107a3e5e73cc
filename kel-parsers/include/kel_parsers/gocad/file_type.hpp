// The type line that opens a GOCAD object, its object types and the lines that close it.
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "kel_parsers/gocad/lexer.hpp"
#include "kel_parsers/lib/geometry_kind.hpp"
#include "kel_parsers/lib/parser_error.hpp"

namespace kel_parsers::gocad {

enum class GocadFileType : std::uint8_t {
  TSolid = 0,
  TSurf = 1,
  Voxet = 2,
  SGrid = 3,
  GSurf2D = 4,
  PLine = 5,
  VSet = 6,
};

// The display name, e.g. "GSurf2D".
std::string_view name_of(GocadFileType type);

// The whole word, case-sensitive: "LightTSolid" is a TSolid, "GSurf" a GSurf2D. Any other word
// is InvalidSyntax "Unknown gocad file type <word>".
[[nodiscard]] std::expected<GocadFileType, ParserError> gocad_file_type_from_str(
    std::string_view word);

GeometryKind geometry_kind_of_file_type(GocadFileType type);
// Voxet, SGrid and GSurf2D keep their data on a grid.
bool is_grid_file_type(GocadFileType type);

struct GocadTypeLine {
  GocadFileType type = GocadFileType::TSurf;
  double version = 0.0;
  bool operator==(const GocadTypeLine&) const = default;
};

// "GOCAD", blanks, the type word, blanks, the version, optional blanks, a line end. The line is
// read only once its line end is in the input, so a type word cut by the end of a chunk is
// incomplete rather than unknown.
ParseResult<GocadTypeLine> parse_gocad_type_line(std::string_view input);

// Exactly "END", or "END" and LF.
bool is_end_line(std::string_view line);
// "END" followed by at least one space, tab, CR or LF.
bool is_end_keyword(std::string_view line);

}  // namespace kel_parsers::gocad
