// The type line, the object types and the lines that close an object.
#include "kel_parsers/gocad/file_type.hpp"

#include <gtest/gtest.h>

namespace kel_parsers::gocad {
namespace {

struct TypeLineCase {
  std::string_view input;
  std::string outcome;  // "done", "incomplete" or the failure kind
  GocadTypeLine line;
};

TEST(GocadTypeLine, ReadsTypeAndVersion) {
  // The word must be the one files use: "GSurf" is read as GSurf2D, but "GSurf2D" itself is
  // refused. Incomplete means that more bytes could still make the line valid: "GOCAD TSurf 1"
  // without a line break might go on as 10.
  const std::vector<TypeLineCase> cases = {
      {"GOCAD TSurf 1\nx", "done", {GocadFileType::TSurf, 1.0}},
      {"GOCAD LightTSolid 0.01\r\n", "done", {GocadFileType::TSolid, 0.01}},
      {"GOCAD \"VSet\" 1\n", "done", {GocadFileType::VSet, 1.0}},
      {"GOCAD\tGSurf\t1  \n", "done", {GocadFileType::GSurf2D, 1.0}},
      {"GOCAD Tsurf 1\n", "MapRes", {}},
      {"GOCAD GSurf2D 1\n", "MapRes", {}},
      {"GOCAD TSurf\n", "Space", {}},
      {"GOCAD TSurf x\n", "Float", {}},
      {"GOCAD TSurf 1 extra\n", "CrLf", {}},
      {"Gocad TSurf 1\n", "Tag", {}},
      {"GOCADTSurf 1\n", "Space", {}},
      {"GOCAD TSurf", "incomplete", {}},
      {"GOCAD TSu", "incomplete", {}},
      {"GOCAD TSurf 1", "incomplete", {}},
      {"GOC", "incomplete", {}},
  };
  for (const auto& c : cases) {
    const auto result = parse_gocad_type_line(c.input);
    // The expected line is compared for finished rows only, so the other rows leave it empty.
    if (c.outcome == "done") {
      ASSERT_TRUE(result.has_value()) << c.input;
      EXPECT_EQ(result->value, c.line) << c.input;
    } else if (c.outcome == "incomplete") {
      ASSERT_FALSE(result.has_value()) << c.input;
      EXPECT_TRUE(result.error().is_incomplete()) << c.input;
    } else {
      ASSERT_FALSE(result.has_value()) << c.input;
      EXPECT_EQ(failure_kind_name(result.error().failure), c.outcome) << c.input;
    }
  }
  // The rest starts right after the line break, so the caller can go on with the records from
  // there.
  EXPECT_EQ(parse_gocad_type_line("GOCAD TSurf 1\nVRTX")->rest, "VRTX");
}

TEST(GocadFileType, MapsWholeWordsCaseSensitively) {
  EXPECT_EQ(gocad_file_type_from_str("GSurf"), GocadFileType::GSurf2D);
  EXPECT_EQ(gocad_file_type_from_str("LightTSolid"), GocadFileType::TSolid);
  const auto unknown = gocad_file_type_from_str("tsurf");
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(display_text(unknown.error()), "invalid syntax: 'Unknown gocad file type tsurf' ");
  EXPECT_FALSE(gocad_file_type_from_str("").has_value());
}

TEST(GocadFileType, KnowsKindsNamesAndGrids) {
  // The name here is that of the type, not the word in the file, so TSolid and GSurf2D differ from
  // what a type line says. GSurf2D shares the geometry kind Voxet, so the file type cannot be
  // recovered from the kind.
  struct Row {
    GocadFileType type;
    std::string_view name;
    GeometryKind kind;
    bool grid;
  };
  const std::vector<Row> rows = {
      {GocadFileType::TSolid, "TSolid", GeometryKind::Tetrahedral, false},
      {GocadFileType::TSurf, "TSurf", GeometryKind::Tin, false},
      {GocadFileType::Voxet, "Voxet", GeometryKind::Voxet, true},
      {GocadFileType::SGrid, "SGrid", GeometryKind::SGrid, true},
      {GocadFileType::GSurf2D, "GSurf2D", GeometryKind::Voxet, true},
      {GocadFileType::PLine, "PLine", GeometryKind::MultiLine, false},
      {GocadFileType::VSet, "VSet", GeometryKind::PointSet, false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(name_of(row.type), row.name);
    EXPECT_EQ(geometry_kind_of_file_type(row.type), row.kind);
    EXPECT_EQ(is_grid_file_type(row.type), row.grid);
  }
}

TEST(GocadEndLines, RecogniseEndAndEndWithWhitespace) {
  // The two checks complement each other. is_end_line takes a bare "END" or one with a line feed,
  // while is_end_keyword needs whitespace after the word and allows more text behind it. A bare
  // "END" passes only the first and "END\r" only the second, so recognising both takes both calls.
  EXPECT_TRUE(is_end_line("END"));
  EXPECT_TRUE(is_end_line("END\n"));
  EXPECT_FALSE(is_end_line("END\r"));
  EXPECT_TRUE(is_end_keyword("END\r"));
  EXPECT_TRUE(is_end_keyword("END  more"));
  EXPECT_TRUE(is_end_keyword("END\t"));
  EXPECT_FALSE(is_end_keyword("END_ORIGINAL"));
  EXPECT_FALSE(is_end_keyword("ENDS"));
  EXPECT_FALSE(is_end_keyword("END"));
}

}  // namespace
}  // namespace kel_parsers::gocad
