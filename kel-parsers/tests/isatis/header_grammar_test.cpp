// The "#" header grammar: what each item form reads, where a block ends and when the whole parse
// fails.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kel_parsers/isatis/header_reader.hpp"

namespace kel_parsers::isatis {
namespace {

// Adds the end mark that parse_header_items insists on, so that the cases can be written as plain
// header lines. The text is taken by value because it is extended here.
std::optional<ParsedHeaderItems> parse(std::string text) {
  text += header_end_mark;
  return parse_header_items(text);
}

// The items of a header that must parse.
std::vector<IsatisHeaderItem> items_of(const std::string& text) {
  auto parsed = parse(text);
  // EXPECT, since the ASSERT macros return without a value and cannot be used in a function that
  // has a result. After a failure the callers go on with an empty list.
  EXPECT_TRUE(parsed.has_value()) << text;
  return parsed ? parsed->items : std::vector<IsatisHeaderItem>{};
}

// Gives the first item and ignores what follows it, such as the comment that comes from the end
// mark. A first item of another kind is recorded as a failure and a default Record is returned, so
// the comparison in the caller still runs.
template <typename Record>
Record only(const std::string& text) {
  const auto items = items_of(text);
  EXPECT_GE(items.size(), 1u) << text;
  if (items.empty() || !std::holds_alternative<Record>(items.front())) {
    ADD_FAILURE() << "first item is not of the expected kind: " << text;
    return Record{};
  }
  return std::get<Record>(items.front());
}

// Takes a plain function pointer, which a lambda without captures converts to. Members that a case
// does not set keep their defaults, so comparing the whole grid also shows that nothing else was
// read.
GridDefinition grid_with(void (*set)(GridDefinition&)) {
  GridDefinition grid;
  set(grid);
  return grid;
}

struct GridCase {
  const char* text;
  GridDefinition expected;
};

TEST(IsatisGridBlock, ReadsEveryKeyAndEndsAtTheFirstPartItCannotRead) {
  // Numbers may lack digits on one side of the point and may carry a sign or an exponent: -1.5e3
  // is -1500. A key may be written in capitals. When x_unit comes twice, the later value replaces
  // the earlier one.
  const std::vector<GridCase> cases = {
      {"# structure=grid, x0=10, Y0= 20.5, z0=-1.5e3, dx=.5, dy=5., dz=+2, nx=3, ny=+4, nz=-5\n",
       grid_with([](GridDefinition& g) {
         g.x0 = 10, g.y0 = 20.5, g.z0 = -1500, g.dx = 0.5, g.dy = 5, g.dz = 2;
         g.nx = 3, g.ny = 4, g.nz = -5;
       })},
      {"#structure=grid , theta=90,phi= 1e1 ,psi=-2;\n#  X_unit=m, y_unit=\"m s\"\n",
       grid_with([](GridDefinition& g) {
         // Neither the semicolon nor the line break ends the block; the next hash line carries on
         // with it. The quotes are what lets a unit contain a blank.
         g.theta = 90, g.phi = 10, g.psi = -2, g.x_unit = "m", g.y_unit = "m s";
       })},
      {"# structure=grid, x_unit=m, x_unit=km\n",
       grid_with([](GridDefinition& g) { g.x_unit = "km"; })},
      // A unit after a blank is no unit part: the block ends before it.
      {"# structure=grid, nx=2, x_unit= m\n", grid_with([](GridDefinition& g) { g.nx = 2; })},
      // m/s reads the word m; "/s" ends the block.
      {"# structure=grid, z_unit=m/s, nz=4\n",
       grid_with([](GridDefinition& g) { g.z_unit = "m"; })},
      {"# structure=grid, sorting=  +X  +Y +Z\n", grid_with([](GridDefinition& g) {
         g.sorting = {{'+', Axis::X}, {'+', Axis::Y}, {'+', Axis::Z}};
       })},
      {"# structure=grid, sorting=+x-Y+z, sorting=+X\n", grid_with([](GridDefinition& g) {
         // Unlike a repeated unit, a repeated sorting key adds to the list: three entries and then
         // one more make four. The axis letters may be small.
         g.sorting = {{'+', Axis::X}, {'-', Axis::Y}, {'+', Axis::Z}, {'+', Axis::X}};
       })},
      // A sign apart from its letter is not read, and the block ends with the key.
      {"# structure=grid, nx=1, sorting=+ X\n", grid_with([](GridDefinition& g) { g.nx = 1; })},
  };
  for (const GridCase& c : cases) {
    EXPECT_EQ(only<GridDefinition>(c.text), c.expected) << c.text;
  }
}

TEST(IsatisGridBlock, AcceptsNanAndInfinityInAnyLetterCase) {
  // The members are checked one by one because a grid that holds NaN would not compare equal to
  // another.
  const GridDefinition grid = only<GridDefinition>("# structure=grid, x0=NaN, dx=INF, dy=-inf\n");
  EXPECT_TRUE(std::isnan(*grid.x0));
  EXPECT_EQ(*grid.dx, std::numeric_limits<double>::infinity());
  EXPECT_EQ(*grid.dy, -std::numeric_limits<double>::infinity());
}

TEST(IsatisHeaderItems, AStructureLineWithoutPartsIsACommentAndEndsTheParse) {
  // Built here and not through parse, whose own copy of the text is gone by the time rest is
  // looked at.
  const std::string text = std::string("# structure=grid\n# nx=1\n") + std::string(header_end_mark);
  const auto parsed = parse_header_items(text);
  ASSERT_TRUE(parsed.has_value());
  ASSERT_EQ(parsed->items.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<Comment>(parsed->items[0]));
  // Only the hash and the blank went into the comment item. The parse stops in front of the words
  // without failing, so nx=1 on the next line is never reached.
  EXPECT_THAT(std::string(parsed->rest), ::testing::StartsWith("structure=grid"));
}

TEST(IsatisFileBlock, ReadsEntriesAcrossHashLines) {
  const FileDefinition file = only<FileDefinition>(
      "# FILE SAVING: Directory: /data/exports  File: grid 1.csv \n"
      "#\n"
      "# csv_file=N, csv_separator=\";;\" ;\n"
      "# csv_decimal_symbol=\".\"\n"
      "# nskip= +5\n"
      "# csv_file=Y\n");
  FileDefinition expected;
  expected.directory = "/data/exports";
  // The file name runs to the end of its line and keeps the trailing blank, whereas the two blanks
  // before "File:" do not belong to the directory.
  expected.file = "grid 1.csv ";
  // The first csv_file=N holds although the last line of the same block says Y.
  expected.csv_file = false;
  // Of the quoted ";;" only the first symbol is used.
  expected.csv_separator = ';';
  expected.csv_decimal_symbol = '.';
  expected.nskip = 5;
  EXPECT_EQ(file, expected);
}

TEST(IsatisFileBlock, EntriesThatCannotBeReadEndTheBlock) {
  struct Case {
    const char* text;
    std::size_t items;  // before the end mark's comment
  };
  // No file block at all is expected in these cases: the unreadable entry yields nothing, and the
  // parse has stopped before the nskip=1 that follows it. In the last case the line break after
  // "FILE SAVING:" is enough to spoil the entry.
  const std::vector<Case> cases = {
      {"# csv_separator=\" \"\n# nskip=1\n", 0},  // a blank is no symbol
      {"# csv_file=y\n", 0},                      // lowercase is not read
      {"# nskip=1-2\n", 0},                       // no integer
      {"# FILE SAVING:\n# Directory: a  File: b\n# nskip=1\n", 0},
  };
  for (const Case& c : cases) {
    const auto items = items_of(c.text);
    std::size_t files = 0;
    for (const auto& item : items) files += std::holds_alternative<FileDefinition>(item);
    EXPECT_EQ(files, c.items) << c.text;
  }
}

TEST(IsatisFileBlock, ADirectoryRunsUpToTheFileKeyAcrossLines) {
  const FileDefinition file =
      only<FileDefinition>("# FILE SAVING: Directory: C:\\a b\n#  File: g.csv\n");
  // The text between the two keys is taken as it stands, with the line break and the hash of the
  // next line. Only the blanks right before "File:" are dropped.
  EXPECT_EQ(file.directory, "C:\\a b\n#");
  EXPECT_EQ(file.file, "g.csv");
}

TEST(IsatisFieldBlock, ReadsEveryKeyAndTellsTypeWordsByTheWord) {
  const FieldDefinition field = only<FieldDefinition>(
      "# field=3, type=numeric, name=\"Por osity\", bitlength=32;\n"
      "#   f_type=Decimal, f_length=10, f_digits=3, unit=\"%\", ffff=\"-999\", "
      "description=\"\"\n");
  FieldDefinition expected;
  expected.id = 3;
  expected.type = FieldType::Numeric;
  expected.name = "Por osity";
  expected.bitlength = 32;
  expected.f_type = FieldFormat::Decimal;
  expected.f_length = 10;
  expected.f_digits = 3;
  expected.unit = "%";
  expected.ffff = "-999";
  expected.description = "";
  EXPECT_EQ(field, expected);

  struct Case {
    const char* parts;
    std::optional<FieldType> type;
    std::optional<FieldFormat> f_type;
  };
  // The two keys are interchangeable and the word alone picks the member: type=Decimal sets the
  // format and f_type=alpha sets the type. Letter case matters in the words, so type=Numeric sets
  // neither but does not spoil the block.
  const std::vector<Case> cases = {
      {", type=Decimal", std::nullopt, FieldFormat::Decimal},
      {", f_type=alpha", FieldType::Alpha, std::nullopt},
      {", type=Numeric", std::nullopt, std::nullopt},
      {", f_type=Free, type=alpha", FieldType::Alpha, FieldFormat::Free},
  };
  for (const Case& c : cases) {
    const auto parsed = only<FieldDefinition>(std::string("# field=1") + c.parts + "\n");
    EXPECT_EQ(parsed.type, c.type) << c.parts;
    EXPECT_EQ(parsed.f_type, c.f_type) << c.parts;
  }
}

TEST(IsatisFieldBlock, NeedsTheIdDirectlyAfterTheKey) {
  const auto items = items_of("# field= 1, name=\"a\"\n");
  // The blank after the equals sign, which nskip= accepts, is not allowed for the id. The line
  // then counts as free text: one comment item, and the parse ends.
  ASSERT_EQ(items.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<Comment>(items[0]));
}

TEST(IsatisHeaderItems, FreeTextStopsTheParseButEmptyHashLinesDoNot) {
  const auto items = items_of(
      "#\n#\r\n# field=1, name=\"a\"\r\n# Exported by hand\n"
      "# field=2, name=\"b\"\n");
  // Two comments from the empty hash lines, field "a", and a last comment from the hash before
  // "Exported". That free text ends the parse, so field "b" does not appear.
  ASSERT_EQ(items.size(), 4u);
  EXPECT_TRUE(std::holds_alternative<Comment>(items[0]));
  EXPECT_TRUE(std::holds_alternative<Comment>(items[1]));
  EXPECT_EQ(std::get<FieldDefinition>(items[2]).name, "a");
  EXPECT_TRUE(std::holds_alternative<Comment>(items[3]));
}

TEST(IsatisHeaderItems, TheWholeParseFails) {
  // An unreadable part elsewhere only ends its block, but these go too far to step back from: a
  // quote that never closes, an exponent without digits, or a directory whose "File:" follows
  // after a single blank, where the forms that parse have two.
  const std::vector<std::string> texts = {
      "# field=1, name=\"unclosed\n",
      "# FILE SAVING: Directory: /a File: b\n",
      "# structure=grid, x0=1e\n",
      "# structure=grid, x0=1e+, nx=1\n",
      "# field=1, name=\"\xff\xfe\"\n",  // not UTF-8
      "no header at all",
  };
  for (const std::string& text : texts) EXPECT_FALSE(parse(text).has_value()) << text;
}

TEST(IsatisHeaderItems, NeedTheEndMark) {
  EXPECT_FALSE(parse_header_items("# field=1, name=\"a\"\n").has_value());
  const auto empty = parse_header_items(header_end_mark);
  ASSERT_TRUE(empty.has_value());
  ASSERT_EQ(empty->items.size(), 1u);
  // The mark alone yields one comment item, and the parse stops in front of its two dots.
  EXPECT_EQ(empty->rest, "..");
}

}  // namespace
}  // namespace kel_parsers::isatis
