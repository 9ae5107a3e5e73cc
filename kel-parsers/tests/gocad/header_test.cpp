// Header inspection of GOCAD files of every object type.
#include "kel_parsers/gocad/header.hpp"

#include <gtest/gtest.h>

#include "kel_geometry/subdivided_geometry.hpp"
#include "kel_parsers/gocad/import.hpp"
#include "test_support.hpp"

namespace kel_parsers::gocad {
namespace {

using kel_geometry::Color;

using testing::bytes_of;

// Feeds GOCAD text to the header inspection and checks what it reports for each object: byte
// range, name, geometry kind, properties, colour and z-axis type. The string constants are whole
// objects ending in a line feed, so tests join them into files and take the expected offsets from
// their sizes. In-memory cases go through inspect and inspection_error, while the TempFolder cases
// write or open real files and call parse_header. One of those also imports the same file, to hold
// the inspection and the import to the same object name.
std::expected<std::vector<FileHeader>, kel_geometry::ErrorReport> inspect(
    std::string_view text, GeometryKind expected = GeometryKind::Undefined) {
  SpanSource source(bytes_of(text));
  return inspect_headers(source, expected);
}

// Flattens the result to one string so a table can compare it with a message. Success becomes
// "ok", so a case that wrongly passes shows as a plain mismatch and error() is not called on a
// value.
std::string inspection_error(std::string_view text) {
  const auto headers = inspect(text);
  return headers ? "ok" : headers.error().text();
}

// The colour sits under the prefixed key *solid*color and is written as four numbers. The third
// axis unit, ms, is what makes the expected z-axis type Temporal.
const std::string tsurf_a =
    "GOCAD TSurf 1\nHEADER {\nname: first\n*solid*color: 1 0 0 1\n}\nAXIS_UNIT m m ms\n"
    "TFACE\nVRTX 1 0 0 0\nVRTX 2 1 0 0\nVRTX 3 0 1 0\nTRGL 1 2 3\nEND\n";
// Has a header and no geometry, which is enough for the inspection. The colour uses the hex form,
// and without AXIS_UNIT the z axis is expected to be Spatial.
const std::string tsurf_b = "GOCAD TSurf 1\nHEADER {\nname: second\ncolor: #00FF00\n}\nEND\n";
const std::string pline =
    "GOCAD PLine 1\nHEADER {\nname: line\n}\nILINE\nVRTX 1 0 0 0\nVRTX 2 0 0 1\nSEG 1 2\nEND\n";
// ESIZES 1 3 gives one column for density and three for code. The storage types Float and Short
// are expected back as Float64 and Int64.
const std::string tsolid =
    "GOCAD LightTSolid 1\nHEADER {\nname: solid\n}\nPROPERTIES density code\nESIZES 1 3\n"
    "NO_DATA_VALUES -99999 -1\nPROP_STORAGE_TYPES Float Short\nTVOLUME\nVRTX 1 0 0 0\n"
    "TETRA 1 1 1 1\nEND\n";
// No PROP_STORAGE_TYPES line here, so the three components of normal show the type used when none
// is stated, Float64.
const std::string vset =
    "GOCAD VSet 1\nHEADER {\nname: points\n}\nPROPERTIES normal\nESIZES 3\nNO_DATA_VALUES -99999\n"
    "PVRTX 1 0 0 0 0 0 0\nEND\n";
// Four properties of which two are reported. Property 2 states neither element size nor type, and
// property 4 is aligned to CELLS in a Voxet; both are left out without failing the object.
// Property 3 gives its size after its file and has a storage type in place of PROP_ETYPE, and is
// still read.
const std::string voxet_with_properties =
    "GOCAD Voxet 1\nHEADER {\nname: cube\n}\nAXIS_O 0 0 0\nAXIS_N 2 2 2\n"
    "PROPERTY 1 density\nPROP_ESIZE 1 4\nPROP_ETYPE 1 IEEE\nPROP_FILE 1 density@@\n"
    "PROPERTY 2 broken\nPROP_FILE 2 broken@@\n"
    "PROPERTY 3 facies\nPROP_FILE 3 facies@@\nPROP_ESIZE 3 2\nPROP_SIGNED 3 1\n"
    "PROP_STORAGE_TYPE 3 Short\nINTERPOLATION_METHOD Block\n"
    "PROPERTY 4 celled\nPROP_ESIZE 4 4\nPROP_ETYPE 4 IEEE\nPROP_FILE 4 c@@\n"
    "PROP_ALIGNMENT 4 CELLS\nEND\n";
// Has no type line, so a test can put PROP_ALIGNMENT in front of it or leave it out; the second
// use must fail. Property 2 overrides the alignment of the object with POINTS.
const std::string sgrid_body =
    "HEADER {\nname: strat\n}\nPOINTS_FILE s@@\n"
    "PROPERTY 1 porosity\nPROP_ESIZE 1 4\nPROP_ETYPE 1 IEEE\nPROP_FILE 1 p@@\n"
    "PROPERTY 2 pointwise\nPROP_ESIZE 2 4\nPROP_ETYPE 2 IEEE\nPROP_FILE 2 q@@\n"
    "PROP_ALIGNMENT 2 POINTS\nEND\n";
// Both properties have the same size and type, yet the one named W is missing from the expected
// list and depth is kept.
const std::string gsurf =
    "GOCAD GSurf 1\nHEADER {\nname: grid\n}\n"
    "PROPERTY 1 W\nPROP_ESIZE 1 4\nPROP_ETYPE 1 IEEE\nPROP_FILE 1 w@@\n"
    "PROPERTY 2 depth\nPROP_ESIZE 2 4\nPROP_ETYPE 2 IEEE\nPROP_FILE 2 d@@\nEND\n";

// Builds the value that a whole FileHeader is compared with, so a wrong field anywhere fails the
// test. The defaults stand for an object without properties, without colour and with a spatial z
// axis, and callers pass just what differs.
FileHeader expected_header(std::int64_t start, std::int64_t end, std::string name,
                           GeometryKind kind, std::vector<HeaderProperty> properties = {},
                           std::optional<Color> color = std::nullopt,
                           ZAxisType z = ZAxisType::Spatial) {
  FileHeader header;
  header.object_start = start;
  header.object_end = end;
  header.name = std::move(name);
  header.geometry_kind = kind;
  header.properties = std::move(properties);
  header.color = color;
  header.z_axis_type = z;
  return header;
}

TEST(GocadHeaderInspection, ReportsEveryObjectWithItsRange) {
  const std::string text = tsurf_a + tsurf_b;
  // The end of one object is one past its last byte and equals the start of the next, so a_end
  // serves as both.
  const auto a_end = static_cast<std::int64_t>(tsurf_a.size());
  const auto headers = inspect(text);
  ASSERT_TRUE(headers.has_value()) << headers.error().text();
  // The expected colours start with a component of 1, followed by red, green and blue: the text "1
  // 0 0 1" becomes {1, 1, 0, 0} and #00FF00 becomes {1, 0, 1, 0}.
  EXPECT_EQ(*headers, (std::vector<FileHeader>{
                          expected_header(0, a_end, "first", GeometryKind::Tin, {},
                                          Color{1, 1, 0, 0}, ZAxisType::Temporal),
                          expected_header(a_end, static_cast<std::int64_t>(text.size()), "second",
                                          GeometryKind::Tin, {}, Color{1, 0, 1, 0})}));
}

TEST(GocadHeaderInspection, ReadsEachObjectType) {
  const auto headers = inspect(tsolid + pline + vset + voxet_with_properties +
                               "GOCAD SGrid 1\nPROP_ALIGNMENT CELLS\n" + sgrid_body + gsurf);
  ASSERT_TRUE(headers.has_value()) << headers.error().text();
  // Must stop the test on a wrong count, because the checks below index up to h[5] without a
  // bounds check.
  ASSERT_EQ(headers->size(), 6u);
  const auto& h = *headers;
  EXPECT_EQ(h[0].geometry_kind, GeometryKind::Tetrahedral);
  // One property per component, named as the import names them.
  EXPECT_EQ(h[0].properties, (std::vector<HeaderProperty>{{"density", PropertyType::Float64, false},
                                                          {"code", PropertyType::Int64, false},
                                                          {"code_1", PropertyType::Int64, false},
                                                          {"code_2", PropertyType::Int64, false}}));
  EXPECT_EQ(h[1].geometry_kind, GeometryKind::MultiLine);
  EXPECT_EQ(h[1].name, "line");
  EXPECT_EQ(h[2].geometry_kind, GeometryKind::PointSet);
  EXPECT_EQ(h[2].properties,
            (std::vector<HeaderProperty>{{"normal", PropertyType::Float64, false},
                                         {"normal_1", PropertyType::Float64, false},
                                         {"normal_2", PropertyType::Float64, false}}));
  EXPECT_EQ(h[3].geometry_kind, GeometryKind::Voxet);
  // A 4-byte IEEE property is reported as Float32, while the 2-byte Short becomes Int64. The names
  // broken and celled must not appear.
  EXPECT_EQ(h[3].properties, (std::vector<HeaderProperty>{{"density", PropertyType::Float32, false},
                                                          {"facies", PropertyType::Int64, false}}));
  EXPECT_EQ(h[4].geometry_kind, GeometryKind::SGrid);
  // The flag is true because the object declares CELLS and porosity has no alignment of its own.
  // The point-aligned property is dropped.
  EXPECT_EQ(h[4].properties,
            (std::vector<HeaderProperty>{{"porosity", PropertyType::Float32, true}}));
  // A GSurf has no kind of its own here; it is reported as a Voxet.
  EXPECT_EQ(h[5].geometry_kind, GeometryKind::Voxet);
  EXPECT_EQ(h[5].properties,
            (std::vector<HeaderProperty>{{"depth", PropertyType::Float32, false}}));
  // None of the six texts has an AXIS_UNIT line or a colour, so the defaults must hold for each
  // object type.
  for (const auto& header : h) {
    EXPECT_EQ(header.z_axis_type, ZAxisType::Spatial);
    EXPECT_FALSE(header.color.has_value());
  }
}

TEST(GocadHeaderInspection, LeavesOutObjectsOfOtherKinds) {
  // The PLine is read and then left out by the requested kind. The surface keeps its offset in the
  // whole file, which is the size of the PLine text before it.
  const auto headers = inspect(pline + tsurf_b, GeometryKind::Tin);
  ASSERT_EQ(headers->size(), 1u);
  EXPECT_EQ(headers->front().name, "second");
  EXPECT_EQ(headers->front().object_start, static_cast<std::int64_t>(pline.size()));
}

TEST(GocadHeaderInspection, IgnoresTextOutsideObjects) {
  // The first type line is indented by a space and must not open an object. The real one starts
  // after 5 bytes of "junk" with its line feed, 1 empty line and 15 bytes of the indented line: 5
  // + 1 + 15 = 21.
  const std::string text = "junk\n\n GOCAD TSurf 1\n" + tsurf_b + "between\n" + tsurf_b;
  const auto headers = inspect(text);
  ASSERT_EQ(headers->size(), 2u);
  EXPECT_EQ(headers->at(0).object_start, 21);
  EXPECT_EQ(headers->at(1).object_start,
            static_cast<std::int64_t>(21 + tsurf_b.size() + std::string("between\n").size()));
  // A file without objects, even an empty one, is a success with an empty list, not an error.
  EXPECT_TRUE(inspect("no objects here\n")->empty());
  EXPECT_TRUE(inspect("")->empty());
}

TEST(GocadHeaderInspection, ClosesObjectsOnEndWithCarriageReturnsAndWithoutFinalLineFeed) {
  // With CR LF line ends neither the name nor the END line may keep the CR: the name must be "c",
  // and END must still close the object.
  const auto crlf = inspect("GOCAD TSurf 1\r\nHEADER {\r\nname: c\r\n}\r\nEND\r\n");
  ASSERT_TRUE(crlf.has_value()) << crlf.error().text();
  EXPECT_EQ(crlf->front().name, "c");
  const auto no_lf = inspect("GOCAD TSurf 1\nHEADER {\nname: c\n}\nEND");
  ASSERT_TRUE(no_lf.has_value()) << no_lf.error().text();
  // The text has 14 + 9 + 8 + 2 + 3 = 36 bytes, so the reported end of 37 lies beyond it. Code
  // that slices the file by this range has to allow for that.
  EXPECT_EQ(no_lf->front().object_end, 37);  // one past the file: the line counts its LF
}

// One broken text and the full message it must give. Messages are compared literally, so rewording
// one in the parser breaks its row.
struct InspectionError {
  std::string text;
  std::string message;
};

TEST(GocadHeaderInspection, FailsTheWholeFileOnTheFirstError) {
  // Several rows put the valid tsurf_b first to show that no partial list comes back. ENDX does
  // not count as END, and type names are case-sensitive, so Tsurf fails. Syntax errors quote the
  // failing line and the next one; with a lone CR in the line the message says `unknown line`. The
  // unclosed quote runs over the line ends and swallows END, which leaves the input incomplete.
  const std::vector<InspectionError> cases = {
      {tsurf_b + "GOCAD TSurf 1\nHEADER {\nname: x\n}\nENDX\n",
       "Gocad file ends with incomplete geometry."},
      {tsurf_b + "GOCAD Tsurf 1\nEND\n", "invalid syntax: 'Parser with message MapRes' "},
      {tsurf_b + "GOCAD TSurf 1\nHEADER {\ncolor: 1 0 0\n}\nEND\n", "no name in header found"},
      {"GOCAD TSurf 1\nHEADER {\nname: x\ncolor: red\n}\nEND\n",
       "Failed to read the colour value in `parse_color`: Char (input: red)"},
      {"GOCAD TSurf 1\nAXIS_UNIT m m\nEND\n", "The geometry contains fewer than 3 axis units."},
      {"GOCAD TSurf 1\nPROPERTIES a b\nESIZES 1\nNO_DATA_VALUES 0\nEND\n",
       "PROPERTIES, ESIZES and NO_DATA_VALUES must have same data-count!"},
      {"GOCAD SGrid 1\n" + sgrid_body,
       "SGrid header file should contain PROP_ALIGNMENT but it was not found."},
      {"GOCAD TSurf 1\nNAME a\nbad\rline\nnext\nEND\n",
       "invalid syntax: 'Parser failed at/after line/Position `unknown line`' "},
      {"GOCAD TSurf 1\nPVRTX 1 0 0 0 2ex\nTRGL 1 1 1\nEND\n",
       "invalid syntax: 'Parser failed at/after line/Position `PVRTX 1 0 0 0 2ex\nTRGL 1 1 1`' "},
      {"GOCAD TSurf 1\nNAME a\n{ \"open\nnext\nEND\n", "The ifle is incomplete"},
      {"GOCAD Voxet 1\nPROPERTY 1 a\nREC 4 9 0.5\nEND\n",
       "Voxet did not expect PropertyRecord(4, [Float(0.5)])"},
  };
  for (const auto& c : cases) EXPECT_EQ(inspection_error(c.text), c.message) << c.text;
  // The unknown type fails even when the caller expects another kind.
  SpanSource source(bytes_of("GOCAD Nothing 1\nEND\n"));
  EXPECT_FALSE(inspect_headers(source, GeometryKind::Tin).has_value());
}

TEST(GocadHeaderInspection, ColourComesFromTheFirstPassWithAHeaderBlock) {
  // Three colour numbers are enough: "0 0 1" gives blue with the leading component filled in as 1.
  const auto headers = inspect("GOCAD TSurf 1\nHEADER {\nname: a\n*solid*color: 0 0 1\n}\nEND\n");
  EXPECT_EQ(headers->front().color, (Color{1, 0, 0, 1}));
}

using GocadParseHeader = testing::TempFolder;

// Header records longer than the window the type line is read into (1 MiB): the inspection must
// read what the import reads.
TEST_F(GocadParseHeader, AHeaderRecordOfTwoMebibytesIsInspectedAndImportedAlike) {
  // 2 << 20 is 2,097,152 characters, so the record cannot fit into one window wherever it starts.
  const std::string long_text(std::size_t{2} << 20, 'x');
  // The import needs a real triangle, since a surface without any fails as an empty collection.
  // The inspection alone would do without it.
  const std::string body = "TFACE\nVRTX 1 0 0 0\nVRTX 2 1 0 0\nVRTX 3 0 1 0\nTRGL 1 2 3\nEND\n";
  struct Case {
    std::string name;
    std::string header;
    std::string object_name;
  };
  // The long record stands before the header block, inside it and after it. In the first and last
  // case the short name must still be found around the long text.
  const Case cases[] = {
      {"a comment", "# " + long_text + "\nHEADER {\nname: model\n}\n", "model"},
      {"a name", "HEADER {\nname: " + long_text + "\n}\n", long_text},
      {"a named entry", "HEADER {\nname: model\n}\nDESCRIPTION " + long_text + "\n", "model"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = "GOCAD TSurf 1\n" + c.header + body;
    // Each turn overwrites the same file, so both the inspection and the import have to finish
    // before the next turn.
    write("long.ts", text);
    const auto headers = parse_header(folder_, "long.ts", GeometryKind::Undefined);
    ASSERT_TRUE(headers.has_value()) << headers.error().text();
    ASSERT_EQ(headers->size(), 1u);
    // EXPECT_EQ would print both names on a mismatch, which in the second case means megabytes of
    // output.
    EXPECT_TRUE(headers->front().name == c.object_name);
    // The text ends with "END\n", so the range must reach exactly to the file size, with the long
    // record counted in full.
    EXPECT_EQ(headers->front().object_end, static_cast<std::int64_t>(text.size()));
    const auto imported = parse_file(folder_, "long.ts", std::nullopt, InMemoryTarget{}).get();
    ASSERT_TRUE(imported.has_value()) << imported.error().text();
    EXPECT_TRUE(imported->header.name == c.object_name);
  }
}

TEST_F(GocadParseHeader, ReadsTheSampleFiles) {
  // The expected end offsets 480, 1313 and 1095 are byte positions in the sample files. Editing a
  // sample, or converting its line ends, changes them.
  const auto triangles =
      parse_header(testing::sample_folder(), "2triangles.ts", GeometryKind::Undefined);
  ASSERT_TRUE(triangles.has_value()) << triangles.error().text();
  EXPECT_EQ(*triangles,
            (std::vector<FileHeader>{expected_header(0, 480, "2triangles.ts", GeometryKind::Tin)}));

  const auto props = parse_header(testing::sample_folder(), "ts-2props.ts", GeometryKind::Tin);
  ASSERT_TRUE(props.has_value()) << props.error().text();
  // The leading space in " default property" belongs to the name and must not be trimmed.
  EXPECT_EQ(
      *props,
      (std::vector<FileHeader>{expected_header(0, 1313, "test", GeometryKind::Tin,
                                               {{" default property", PropertyType::Float64, false},
                                                {"def-prop", PropertyType::Float64, false}},
                                               Color{1, 1, 0.447059f, 0.337255f})}));

  const auto points = parse_header(testing::sample_folder(), "points.vs", GeometryKind::Undefined);
  ASSERT_TRUE(points.has_value()) << points.error().text();
  EXPECT_EQ(
      *points,
      (std::vector<FileHeader>{expected_header(0, 1095, "points", GeometryKind::PointSet,
                                               {{"normal", PropertyType::Float64, false},
                                                {"normal_1", PropertyType::Float64, false},
                                                {"normal_2", PropertyType::Float64, false}})}));
  // Asking for another kind than the file holds gives an empty list and no error, the same as for
  // text in memory.
  EXPECT_TRUE(parse_header(testing::sample_folder(), "points.vs", GeometryKind::Tin)->empty());
}

TEST_F(GocadParseHeader, ReportsMissingFiles) {
  const auto missing = parse_header(folder_, "none.ts", GeometryKind::Undefined);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().text(),
            "invalid file : '" + (folder_ / "none.ts").string() + " not found'");
  // Writing a file into the same folder and reading it shows that the failure above came from the
  // missing file, not from the folder.
  write("one.ts", tsurf_b);
  EXPECT_EQ(parse_header(folder_, "one.ts", GeometryKind::Undefined)->size(), 1u);
}

}  // namespace
}  // namespace kel_parsers::gocad
