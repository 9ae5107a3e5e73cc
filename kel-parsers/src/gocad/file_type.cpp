// GOCAD object types and the type line.
#include "kel_parsers/gocad/file_type.hpp"

#include <array>

namespace kel_parsers::gocad {
namespace {

// Pairs a word from the type line with the type it selects. Two words may select the same type.
struct TypeWord {
  std::string_view word;
  GocadFileType type;
};

// "LightTSolid" is read as a plain TSolid. "GSurf" selects GSurf2D, which name_of prints as
// "GSurf2D", so a printed name need not be a word that can be read back.
constexpr std::array<TypeWord, 8> type_words = {{
    {"TSolid", GocadFileType::TSolid},
    {"LightTSolid", GocadFileType::TSolid},
    {"TSurf", GocadFileType::TSurf},
    {"Voxet", GocadFileType::Voxet},
    {"SGrid", GocadFileType::SGrid},
    {"GSurf", GocadFileType::GSurf2D},
    {"PLine", GocadFileType::PLine},
    {"VSet", GocadFileType::VSet},
}};

struct TypeFacts {
  std::string_view name;
  GeometryKind kind;
  bool grid;
};

// facts() indexes this table by the enumerator's numeric value, so the rows must keep the order of
// GocadFileType. A new type needs its row at the matching place.
constexpr std::array<TypeFacts, 7> type_facts = {{
    {"TSolid", GeometryKind::Tetrahedral, false},
    {"TSurf", GeometryKind::Tin, false},
    {"Voxet", GeometryKind::Voxet, true},
    {"SGrid", GeometryKind::SGrid, true},
    {"GSurf2D", GeometryKind::Voxet, true},
    {"PLine", GeometryKind::MultiLine, false},
    {"VSet", GeometryKind::PointSet, false},
}};

const TypeFacts& facts(GocadFileType type) {
  return type_facts[static_cast<std::size_t>(type)];
}

}  // namespace

std::string_view name_of(GocadFileType type) {
  return facts(type).name;
}

// The comparison is exact, including letter case: "TSurf" is found, "tsurf" gives InvalidSyntax.
std::expected<GocadFileType, ParserError> gocad_file_type_from_str(std::string_view word) {
  for (const auto& entry : type_words) {
    if (entry.word == word) return entry.type;
  }
  return std::unexpected(
      parser_errors::InvalidSyntax{"Unknown gocad file type " + std::string(word)});
}

GeometryKind geometry_kind_of_file_type(GocadFileType type) {
  return facts(type).kind;
}

bool is_grid_file_type(GocadFileType type) {
  return facts(type).grid;
}

ParseResult<GocadTypeLine> parse_gocad_type_line(std::string_view input) {
  auto keyword = tag(input, "GOCAD");
  if (!keyword) return std::unexpected(keyword.error());
  auto before_type = blanks1(keyword->rest);
  if (!before_type) return std::unexpected(before_type.error());
  // Until the newline has arrived, the type word or the version could be cut short at the end of
  // the window. Stopping as incomplete lets read_first_line fetch more input and parse again from
  // the start.
  if (before_type->rest.find('\n') == std::string_view::npos) {
    return std::unexpected(ParseStop::incomplete());
  }
  auto type_word = name(before_type->rest, true);
  if (!type_word) return std::unexpected(type_word.error());
  const auto type = gocad_file_type_from_str(type_word->value);
  // The failure points at the start of the type word, not behind it; the message text from the
  // lookup is dropped.
  if (!type) return std::unexpected(ParseStop::failed(before_type->rest, FailureKind::MapRes));
  auto before_version = blanks1(type_word->rest);
  if (!before_version) return std::unexpected(before_version.error());
  auto version = streaming_float(before_version->rest);
  if (!version) return std::unexpected(version.error());
  auto after = blanks0(version->rest);
  if (!after) return std::unexpected(after.error());
  auto end = line_end(after->rest);
  if (!end) return std::unexpected(end.error());
  return Parsed<GocadTypeLine>{end->rest, GocadTypeLine{*type, version->value}};
}

bool is_end_line(std::string_view line) {
  return line == "END" || line == "END\n";
}

// Needs a blank or line break after the word: "END \n" matches, while a bare "END" or "ENDING"
// does not.
bool is_end_keyword(std::string_view line) {
  if (line.size() < 4 || line.substr(0, 3) != "END") return false;
  const char c = line[3];
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace kel_parsers::gocad
