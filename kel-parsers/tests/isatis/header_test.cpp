// Reading and checking a whole header: the text collected from the file, the gathered blocks and
// the rules with their messages.
#include "kel_parsers/isatis/header.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include "kel_helper/tracing.hpp"
#include "kel_parsers/isatis/header_reader.hpp"
#include "kel_parsers/lib/parser_error.hpp"
#include "test_files.hpp"

namespace kel_parsers::isatis {
namespace {

using testing::grid_block;

// The header of `bytes` and what the reader delivers after it.
struct ReadBack {
  std::expected<std::string, kel_geometry::ErrorReport> header;
  std::string after;
};

ReadBack read_back(std::string_view bytes) {
  BufferedReader reader(std::make_unique<SpanSource>(std::as_bytes(std::span(bytes))));
  ReadBack back{read_header_text(reader), {}};
  // read_line appends to the string it is given, so the text grows by one line per round. False
  // marks the end of the input, and an error ends the loop too.
  while (auto line = reader.read_line(back.after)) {
    if (!*line) break;
  }
  return back;
}

TEST(IsatisHeaderText, IsEveryLeadingHashLine) {
  struct Case {
    const char* bytes;
    const char* header;
    const char* after;
  };
  // The header ends at the first line that does not begin with a hash. An empty line or a single
  // blank before the hash is enough, and hash lines after that point belong to the values. Line
  // ends are kept as they are, and the first line after the header is still delivered by the
  // reader.
  const std::vector<Case> cases = {
      {"#a\r\n#b\n12.5,3.0\n#c\n", "#a\r\n#b\n", "12.5,3.0\n#c\n"},
      {"1,2\n", "", "1,2\n"},
      {"#only\n#lines", "#only\n#lines", ""},
      {"#a\n\n#b\n", "#a\n", "\n#b\n"},
      {"#a\n #b\n", "#a\n", " #b\n"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    const ReadBack back = read_back(c.bytes);
    ASSERT_TRUE(back.header.has_value());
    EXPECT_EQ(*back.header, c.header) << c.bytes;
    EXPECT_EQ(back.after, c.after) << c.bytes;
  }
}

// A source that fails after delivering its first bytes.
class FailingSource final : public ByteSource {
 public:
  std::expected<std::size_t, kel_geometry::ErrorReport> read(std::span<std::byte> into) override {
    // The second read fails while the first header line is still open, so the reader is sure to
    // run into the error.
    if (delivered_) return std::unexpected(kel_geometry::ErrorReport::message("disk gone"));
    delivered_ = true;
    const std::string_view start = "# structure";
    // The smaller of the two sizes keeps the copy inside a buffer shorter than the eleven
    // characters of the text.
    std::memcpy(into.data(), start.data(), std::min(into.size(), start.size()));
    return std::min(into.size(), start.size());
  }
  std::expected<void, kel_geometry::ErrorReport> seek(std::uint64_t) override { return {}; }

 private:
  bool delivered_ = false;
};

TEST(IsatisHeaderText, PassesAReadErrorOn) {
  auto header = read_isatis_header(std::make_unique<FailingSource>());
  ASSERT_FALSE(header.has_value());
  // The text of the source arrives unchanged and is not replaced by one of the header rules'
  // messages.
  EXPECT_EQ(header.error().text(), "disk gone");
}

std::expected<IsatisHeader, kel_geometry::ErrorReport> header_of(std::string_view bytes) {
  return read_isatis_header(std::make_unique<SpanSource>(std::as_bytes(std::span(bytes))));
}

// The smallest field block that passes the rules: it has a name and a format other than Free.
constexpr const char* kFields = "# field=1, type=numeric, f_type=Decimal, name=\"a\"\n";
constexpr const char* kFile = "# csv_file=Y\n";

TEST(IsatisHeaderRules, FailWithTheFirstBrokenRule) {
  const std::string sorted = grid_block(2, 2, 1);
  // Swaps the eight characters of "+X +Y +Z" for another order. grid_block has to write them
  // exactly so; otherwise find returns npos and replace throws.
  auto sorted_as = [&](const std::string& sorting) {
    std::string text = sorted;
    text.replace(text.find("+X +Y +Z"), 8, sorting);
    return text;
  };
  struct Case {
    std::string header;
    std::string message;
  };
  // Several headers break two rules to fix the order of the checks: missing cell counts come
  // before missing fields, and a wrong sorting before the Free format. The title line is free text
  // that stops the parse, so the grid after it is not seen. In the third case the second grid
  // block replaces the first one whole, whose nz does not fill the gap.
  const std::vector<Case> cases = {
      {"1,2\n", "missing or unparsable grid-infos"},
      {"# Title line\n" + sorted + kFields, "missing or unparsable grid-infos"},
      {sorted + "# structure=grid, nx=1, ny=1;\n# sorting=+X +Y +Z\n" + kFields,
       "at least one axis cellcount missing"},
      {"# structure=grid, nx=1, ny=1, sorting=+X +Y +Z\n", "at least one axis cellcount missing"},
      {sorted + kFile, "missing or unparsable field-infos"},
      {sorted_as("+X +Y") + kFile + kFields, "missing at least one grid sorting dimension"},
      {sorted_as("+Y +X +Z") + kFile + kFields,
       "grid sorting dimensions incorrect (only Sorting = +X +Y +Z is allowed)"},
      {sorted_as("-X +Y +Z") + kFile + "# field=1, f_type=Free, name=\"a\"\n",
       "grid sorting dimensions incorrect (only Sorting = +X +Y +Z is allowed)"},
      {sorted + kFile + kFields + "# field=2, f_type=Free, name=\"b\"\n",
       "invalid syntax: 'f_type=Free - this mode not supported' "},
  };
  for (const Case& c : cases) {
    auto header = header_of(c.header);
    ASSERT_FALSE(header.has_value()) << c.header;
    EXPECT_EQ(header.error().text(), c.message) << c.header;
  }
  auto free = header_of(cases.back().header);
  // Besides its text, the Free error carries a ParserError that callers can ask for by type.
  EXPECT_NE(free.error().error_as<ParserError>(), nullptr);
}

TEST(IsatisHeaderRules, AcceptSortingBeyondTheThirdDimension) {
  std::string text = grid_block(1, 1, 1) + kFields;
  // The first three entries decide; the added fourth is accepted although it names X again.
  text.replace(text.find("+X +Y +Z"), 8, "+X +Y +Z +X");
  EXPECT_TRUE(header_of(text).has_value());
}

TEST(IsatisHeader, GathersBlocksAndStopsAtTheValues) {
  // Repeated blocks are treated by kind. The last grid wins, so nx is 2 and not 9. File blocks are
  // merged: the separator comes from the first and nskip=2 from the second. Fields are collected
  // in header order, here 3, 1, 2, and are not sorted yet.
  const std::string text = grid_block(9, 9, 9) + grid_block(2, 1, 1) +
                           "# csv_separator=\";\", nskip=1\n"
                           "# field=3, name=\"c\"\n# field=1, name=\"a\", ffff=\"x\"\n"
                           "# nskip=2\n# field=2, name=\"b\"\n"
                           "12.5;3.0\n";
  // Must exist before the header is read, or the events of that reading would not be captured.
  kel_helper::tracing::ScopedCapture capture;
  auto header = header_of(text);
  ASSERT_TRUE(header.has_value()) << header.error().text();
  EXPECT_EQ(header->grid.nx, 2);
  EXPECT_EQ(header->file.csv_separator, ';');
  EXPECT_EQ(header->file.nskip, 2);
  ASSERT_EQ(header->fields.size(), 3u);
  EXPECT_EQ(header->fields[0].id, 3);
  EXPECT_EQ(header->fields[0].ffff, "");
  EXPECT_EQ(header->fields[1].ffff, "x");
  EXPECT_EQ(header->fields[2].id, 2);
  std::string rest;
  // The header's reader stands right at the first value line, so the import can go on from it.
  // value_or(false) makes a read error fail the check as well.
  ASSERT_TRUE(header->reader.read_line(rest).value_or(false));
  EXPECT_EQ(rest, "12.5;3.0\n");
  // No line here says csv_file=Y. Any file entry, such as the separator, is enough to keep the
  // warning away.
  for (const auto& event : capture.events()) {
    EXPECT_NE(event.message, "missing or unparsable file-infos. Maybe missing csv_file=Y ?");
  }
}

TEST(IsatisHeader, WithoutAFileBlockWarnsOnceAndUsesTheEmptyOne) {
  kel_helper::tracing::ScopedCapture capture;
  auto header = header_of(grid_block(1, 1, 1) + kFields);
  ASSERT_TRUE(header.has_value()) << header.error().text();
  EXPECT_EQ(header->file, FileDefinition{});
  // Counted and not just looked for, because a warning given twice would be wrong too.
  int warnings = 0;
  for (const auto& event : capture.events()) {
    if (event.message == "missing or unparsable file-infos. Maybe missing csv_file=Y ?") {
      EXPECT_EQ(event.level, kel_helper::tracing::Level::warn);
      EXPECT_EQ(event.target, "kel_parsers::isatis");
      ++warnings;
    }
  }
  EXPECT_EQ(warnings, 1);
}

TEST(IsatisFileDefinition, MergeTakesNewerValuesAndNeverClearsCsvFile) {
  // After both merges csv_file is true, although one side was false each time. nskip is unset in
  // the second newer block, and an unset value leaves the held 3 alone.
  FileDefinition held;
  FileDefinition newer;
  newer.csv_file = false;
  newer.nskip = 3;
  held.merge(newer);
  EXPECT_TRUE(held.csv_file);
  EXPECT_EQ(held.nskip, 3);
  held.csv_file = false;
  held.merge(FileDefinition{});
  EXPECT_TRUE(held.csv_file);
  EXPECT_EQ(held.nskip, 3);
}

TEST(IsatisHeader, OpensTheFileOrSaysWhyNot) {
  testing::TempFolder folder;
  auto missing = read_isatis_header(folder.path(), "none.csv");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().text(),
            "invalid file : '" + (folder.path() / "none.csv").string() + " not found'");
  // The folder does exist, so it gets past the "not found" answer and is refused for not being a
  // file.
  auto folder_itself = read_isatis_header(folder.path(), ".");
  ASSERT_FALSE(folder_itself.has_value());
  EXPECT_NE(folder_itself.error().text().find(" is no file!"), std::string::npos);
}

}  // namespace
}  // namespace kel_parsers::isatis
