// The record grammar: each line kind, the display form, and the three batch loops.
#include "kel_parsers/gocad/records.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace kel_parsers::gocad {
namespace {

using testing::parse_one;

// Pins down the record grammar by comparing display texts, then the loops that gather records into
// batches. The single-record parser returns a value and the unread rest, and the batch readers
// repeat that until a geometry boundary, an END line or the end of usable input. The rest is what
// a caller passes to the next call, so many cases check exactly where it begins. The readers
// differ in what they drop and in whether they consume the record that stops them.
struct RecordCase {
  std::string_view input;
  std::string_view display;
};

TEST(GocadRecordGrammar, ReadsEachLineKind) {
  // Malformed geometry lines mostly fall back to a PropertyEntry instead of failing: TRGL with two
  // numbers becomes an entry, while a fourth number is ignored. Vertex values are split by single
  // blanks, so in "1.5 w  7" the double blank ends the list before 7. A value starting with inf
  // reads as infinity and ends the list, and 2ex is fatal because its exponent has no digits. Text
  // values are shown as byte codes, so w appears as 119.
  const std::vector<RecordCase> cases = {
      {"VRTX 1 2.5 3 -4\n", "Vertex(1, (2.5, 3.0, -4.0), [])"},
      {"PVRTX -3 1 2 3\n", "Vertex(-3, (1.0, 2.0, 3.0), [])"},
      {"PVRTX 1 0 0 0 1.5 w 7\n",
       "Vertex(1, (0.0, 0.0, 0.0), [Float(1.5), Text([119]), Float(7.0)])"},
      {"PVRTX 1 0 0 0 1.5 w  7\n", "Vertex(1, (0.0, 0.0, 0.0), [Float(1.5), Text([119])])"},
      {"PVRTX 1 0 0 0 inflow 2\n", "Vertex(1, (0.0, 0.0, 0.0), [Float(inf)])"},
      {"PVRTX 1 0 0 0 -inf\n", "Vertex(1, (0.0, 0.0, 0.0), [Text([45, 105, 110, 102])])"},
      {"PVRTX 1 0 0 0 infinity 2\n", "Vertex(1, (0.0, 0.0, 0.0), [Float(inf)])"},
      {"PVRTX 1 0 0 0 0 0 0 \n",
       "Vertex(1, (0.0, 0.0, 0.0), [Float(0.0), Float(0.0), Float(0.0)])"},
      {"VRTX 7-3 0 0 0\n", "PropertyEntry(\"VRTX\", [\"7-3\", \"0\", \"0\", \"0\"])"},
      {"PVRTX 1 0 0 0 2ex\n", "fatal Digit"},
      {"TRGL 1 2 3\r\n", "Triangle(1, 2, 3)"},
      {"TRGL 1 2 3 4\n", "Triangle(1, 2, 3)"},
      {"TRGL 1 2\n", "PropertyEntry(\"TRGL\", [\"1\", \"2\"])"},
      {"TRGLX 1 2 3\n", "PropertyEntry(\"TRGLX\", [\"1\", \"2\", \"3\"])"},
      {"TETRA 1 2 3 4\n", "Tetrahedron(1, 2, 3, 4)"},
      {"SEG 5 6\n", "LineSegment(5, 6)"},
      {"ATOM 9 2\n", "Atom(9, 2, [])"},
      {"PATOM 9 2 0.5 x\n", "Atom(9, 2, [Float(0.5), Text([120])])"},
      {"REC 4 9 0.5\n", "PropertyRecord(4, [Float(0.5)])"},
      {"REC 4 9 0.5 1e2  3\n", "PropertyRecord(4, [Float(0.5), Float(100.0), Float(3.0)])"},
      {"TFACE\n", "GeometryPart(TFace)"},
      {"SUBVSET  \r\n", "GeometryPart(SubVSet)"},
      {"ILINE\n", "GeometryPart(ILine)"},
      {"TVOLUME\n", "GeometryPart(TVolume)"},
      {"TFACE x\n", "PropertyEntry(\"TFACE\", [\"x\"])"},
      {"SPLIT 1 2 3 4.5 -1,2\n", "Ignored Split Nodes"},
      // A tab is a blank inside the runs of numbers, too.
      {"SPLIT 1\t2 3\n", "Ignored Split Nodes"},
      {"FACE_SET f 2\n1 2\n3 4\nEND\n", "Ignored Split Faces"},
      {"PROPERTIES \"a b\" c\n", "PropertyEntry(\"PROPERTIES\", [\"a b\", \"c\"])"},
      {"  NAME x  \n", "PropertyEntry(\"NAME\", [\"x\"])"},
      {"ZPOSITIVE\n", "PropertyEntry(\"ZPOSITIVE\", [])"},
      {"\n", "PropertyEntry(\"\", [])"},
      {"   \n", "PropertyEntry(\"\", [])"},
      {"# two words\n", "PropertyEntry(\"#\", [\"two\", \"words\"])"},
      {"#word\n", "PropertyEntry(\"#word\", [])"},
      {"# a { b\n", "Comment([32, 97, 32, 123, 32, 98])"},
      {"END\n\n\n\n", "END"},
      {"END_ORIGINAL_COORDINATE_SYSTEM\n", "PropertyEntry(\"END_ORIGINAL_COORDINATE_SYSTEM\", [])"},
      {"{ x\n", "Unknown([123, 32, 120])"},
      {"HEADER {}\n", "PropertyMap(\"HEADER\", {})"},
      {"HEADER {\nname:a b  \n*solid*color: 1 0 0 1\n}\n",
       "PropertyMap(\"HEADER\", {\"*solid*color\": \"1 0 0 1\", \"name\": \"a b  \"})"},
      {"HEADER x y {\n\n name :  v\n\nname:w\n}\n",
       "PropertyMap(\"HEADER\", {\"name\": \"w\", \"name \": \"v\"})"},
      {"bad\rline\n", "failed Tag"},
  };
  // The outcome of a stop is also text here, such as "failed Tag" or "fatal Digit", so rejected
  // lines fit in the same table.
  for (const auto& c : cases) EXPECT_EQ(parse_one(c.input), c.display) << c.input;
}

TEST(GocadRecordGrammar, AFaceSetBlockRunsOverTabs) {
  // The block ends at the first line that is not made of numbers, and that line stays unread: END
  // is left for the next call.
  const auto block = parse_gocad_record("FACE_SET f 2\n1\t2\n3 4\nEND\n");
  ASSERT_TRUE(block.has_value());
  EXPECT_EQ(display_text(block->value), "Ignored Split Faces");
  EXPECT_EQ(block->rest, "END\n");
}

TEST(GocadRecordGrammar, AnIndentedCloseIsNoPropertyMap) {
  // The closing brace must stand at the start of its line. With a blank before it the map is given
  // up and only the first line is taken, as the eight bytes of "HEADER {".
  const std::string_view input = "HEADER {\nname: a\n }\n";
  const auto parsed = parse_gocad_record(input);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(display_text(parsed->value), "Unknown([72, 69, 65, 68, 69, 82, 32, 123])");
}

TEST(GocadRecordGrammar, RecordsAreIncompleteUntilTheirLineEndArrives) {
  // A record whose fields are all there still waits for its line end, because more digits or
  // values could follow in the next piece of input. It must not fall back to a PropertyEntry
  // early, as "VRTX 1 2 3" would if it were judged too soon.
  for (const std::string_view input :
       {"VRTX 1 2 3", "VRTX 1 2 3 4", "TRGL 1 2 3", "HEADER {\nname: x\n", "END", "EN", "P",
        "PROPERTIES a", "# comment", "TFACE\r", "FACE_SET f 2\n1 2"}) {
    EXPECT_EQ(parse_one(input), "incomplete") << input;
  }
}

TEST(GocadRecordGrammar, StratigraphicGridHeadersReadSplitNodesAndFaceSets) {
  // The line holds three whole numbers for the node, three coordinates, the value 7 and eight
  // flags. A flag is true for any nonzero number, so 0 1 0 0 2 0 0 0 sets the second and the
  // fifth.
  const auto split = parse_sgrid_header_record("SPLIT 1 2 3 4.5 5.5 6.5 7 0 1 0 0 2 0 0 0\n");
  ASSERT_TRUE(split.has_value());
  EXPECT_EQ(display_text(split->value),
            "Split Node Data(Point(1, 2, 3), Point(4.5, 5.5, 6.5), 7, "
            "[false, true, false, false, true, false, false, false])");
  // Here the face lines are kept as raw text with their line ends, where the general grammar only
  // reports them as ignored. The sided and the plain form have different tags.
  const auto sided = parse_sgrid_header_record("SIDED_FACE_SET f 4\n1 2\n3 4\nPROPERTY 1 a\n");
  ASSERT_TRUE(sided.has_value());
  EXPECT_EQ(record_tag(sided->value), 13u);
  EXPECT_EQ(std::get<records::SidedSplitFace>(sided->value).faces, "1 2\n3 4\n");
  EXPECT_EQ(sided->rest, "PROPERTY 1 a\n");
  const auto plain = parse_sgrid_header_record("FACE_SET \"f g\" 2\n1 2\nX");
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(display_text(plain->value), "Split Face(\"f g\", 2, \"1 2\\n\")");
  EXPECT_EQ(record_tag(plain->value), 12u);
  // Tabs and the signs after the numbers are kept as written, so whoever decodes the faces later
  // must handle both.
  const auto tabbed = parse_sgrid_header_record("FACE_SET f 2\n1\t0+\t2 1-\nX");
  ASSERT_TRUE(tabbed.has_value());
  EXPECT_EQ(std::get<records::SplitFace>(tabbed->value).faces, "1\t0+\t2 1-\n");
}

TEST(GocadRecordBatch, StopsBeforeGeometryWhenAskedAndAfterEveryPart) {
  const std::string_view input = "NAME a\n\nTFACE\nVRTX 1 0 0 0\nTRGL 1 1 1\nEND\nrest";
  const auto header = read_record_batch(input, true);
  ASSERT_TRUE(header.has_value());
  EXPECT_EQ(header->records.size(), 2u);  // the entry and the part; the empty line is dropped
  EXPECT_EQ(header->end, BatchEnd::record);
  // Asked again to stop before geometry, the reader returns no records and the same rest. A caller
  // has to switch the flag to false to get past the vertex.
  const auto before_vertex = read_record_batch(header->rest, true);
  EXPECT_TRUE(before_vertex->records.empty());
  EXPECT_EQ(before_vertex->rest, header->rest);
  const auto body = read_record_batch(header->rest, false);
  ASSERT_TRUE(body.has_value());
  EXPECT_EQ(body->records.size(), 2u);
  // The END line is consumed but not stored: the body holds just the vertex and the triangle, and
  // the rest begins after it.
  EXPECT_EQ(body->end, BatchEnd::end_line);
  EXPECT_EQ(body->rest, "rest");
}

TEST(GocadRecordBatch, LeavesAnIncompleteRecordForTheNextCall) {
  // The second vertex has no line end, so it stays whole in the rest and can be parsed again once
  // more input is appended.
  const auto batch = read_record_batch("VRTX 1 0 0 0\nVRTX 2 0 0", false);
  ASSERT_TRUE(batch.has_value());
  EXPECT_EQ(batch->records.size(), 1u);
  EXPECT_EQ(batch->rest, "VRTX 2 0 0");
  EXPECT_EQ(batch->end, BatchEnd::input_used);
}

TEST(GocadRecordBatch, KeepsCommentsAndUnknownLinesAndFailsOnALoneCr) {
  const auto batch = read_record_batch("# a { b\n{x\n", false);
  ASSERT_TRUE(batch.has_value());
  EXPECT_EQ(batch->records.size(), 2u);
  // The error replaces the whole batch, so the NAME record read before the bad line is not
  // returned either.
  const auto failed = read_record_batch("NAME a\nbad\rline\n", false);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().failure, FailureKind::Tag);
}

TEST(GocadHeaderRecords, DropNoiseAndFinishAtTheFirstGeometryRecord) {
  // The rest begins after the VRTX line, so the record that ends the header is consumed here,
  // whereas read_record_batch leaves a vertex unread when told to stop before geometry.
  const auto header =
      collect_header_records("# x { y\nHEADER {\nname: a\n}\n{junk\n\nNAME b\nVRTX 1 0 0 0\nmore");
  ASSERT_TRUE(header.has_value());
  EXPECT_EQ(header->end, BatchEnd::record);
  EXPECT_EQ(header->records.size(), 2u);
  EXPECT_EQ(header->rest, "more");
  const auto open = collect_header_records("NAME a\nNAME b");
  EXPECT_EQ(open->end, BatchEnd::input_used);
  EXPECT_EQ(open->rest, "NAME b");
  const auto ended = collect_header_records("NAME a\nEND\nGOCAD");
  EXPECT_EQ(ended->end, BatchEnd::end_line);
  EXPECT_EQ(ended->rest, "GOCAD");
}

TEST(GocadHeaderRecords, ReportARejectedLineAsFailAtItsStart) {
  // The first line takes 7 bytes, so the error must point at "bad". The kind is Fail and not the
  // Tag that the batch reader gives, and Fail is the kind for which the error report quotes the
  // failing lines.
  const std::string_view input = "NAME a\nbad\rline\nnext\n";
  const auto header = collect_header_records(input);
  ASSERT_FALSE(header.has_value());
  EXPECT_EQ(header.error().failure, FailureKind::Fail);
  EXPECT_EQ(header.error().input, input.substr(7));
}

TEST(GocadSGridHeader, KeepsEntriesHeaderSplitsAndFaces) {
  // Four records survive: the HEADER map, the POINTS_FILE entry, the split node and the face set.
  // The map under another name, the empty line and the REC line are dropped.
  const auto batch = read_sgrid_header_records(
      "HEADER {\nname: g\n}\nOTHER {\nx: 1\n}\nPOINTS_FILE p@@\n\nREC 1 2 3\n"
      "SPLIT 1 2 3 4 5 6 7 0 0 0 0 0 0 0 0\nFACE_SET f 1\n1 2\nEND\nafter");
  ASSERT_TRUE(batch.has_value());
  ASSERT_EQ(batch->records.size(), 4u);
  EXPECT_EQ(record_tag(batch->records[0]), 7u);
  EXPECT_EQ(record_tag(batch->records[1]), 6u);
  EXPECT_EQ(record_tag(batch->records[2]), 14u);
  EXPECT_EQ(record_tag(batch->records[3]), 12u);
  EXPECT_EQ(batch->end, BatchEnd::end_line);
  EXPECT_EQ(batch->rest, "after");
}

TEST(GocadRecord, EqualityComparesFieldsAndNaNIsNeverEqual) {
  // Both sides come from identical text, yet the NaN value makes them unequal, so records holding
  // NaN cannot be compared through ==.
  const auto a = parse_gocad_record("PVRTX 1 0 0 0 nan\n");
  const auto b = parse_gocad_record("PVRTX 1 0 0 0 nan\n");
  EXPECT_NE(a->value, b->value);
  EXPECT_EQ(parse_gocad_record("TRGL 1 2 3\n")->value, parse_gocad_record("TRGL 1 2 3 \n")->value);
}

}  // namespace
}  // namespace kel_parsers::gocad
