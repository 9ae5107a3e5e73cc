// The CSV records after the header and the reading of their cells.
#include "kel_parsers/isatis/csv_records.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kel_parsers/isatis/cell_values.hpp"

namespace kel_parsers::isatis {
namespace {

using Records = std::vector<std::vector<std::string>>;

// Drains a CsvRecordReader over bytes held in memory. A call of next has three outcomes: an error
// ends the run with its text and drops the records gathered so far, false means the input is used
// up, and true leaves one record to keep.
std::expected<Records, std::string> records_of(std::string_view bytes, char separator = ',') {
  BufferedReader input(std::make_unique<SpanSource>(std::as_bytes(std::span(bytes))));
  CsvRecordReader reader(input, separator);
  Records records;
  std::vector<std::string> record;
  for (;;) {
    auto more = reader.next(record);
    if (!more) return std::unexpected(more.error().text());
    if (!*more) return records;
    // Copied, not moved, because the same vector goes into the following call of next.
    records.push_back(record);
  }
}

TEST(IsatisCsvRecords, SplitsQuotesAndSkipsCommentsAndBlankLines) {
  struct Case {
    const char* bytes;
    char separator;
    Records expected;
  };
  // The last record needs no line break, and a lone \r ends a record just as \n and \r\n do. A
  // quote counts as quoting only at the start of a cell, so a"b stays as it is. Blanks around a
  // cell are kept: " 1 " is still three characters long.
  const std::vector<Case> cases = {
      {"1,2\n3,4", ',', {{"1", "2"}, {"3", "4"}}},
      {"1;2\r\n#note\r\n\r\n3;4\r\n", ';', {{"1", "2"}, {"3", "4"}}},
      {" 1 ,\n,x\n", ',', {{" 1 ", ""}, {"", "x"}}},
      {"\"a,b\",\"say \"\"hi\"\"\"\n\"line\nbreak\",2\n",
       ',',
       {{"a,b", "say \"hi\""}, {"line\nbreak", "2"}}},
      {"1,2\r3,4\r", ',', {{"1", "2"}, {"3", "4"}}},
      {"a\"b,c\n", ',', {{"a\"b", "c"}}},
      {"", ',', {}},
  };
  for (const Case& c : cases) {
    auto records = records_of(c.bytes, c.separator);
    ASSERT_TRUE(records.has_value()) << c.bytes << ": " << records.error();
    EXPECT_EQ(*records, c.expected) << c.bytes;
  }
}

TEST(IsatisCsvRecords, RefuseRecordsOfAnotherWidthAndTextThatIsNotUtf8) {
  EXPECT_EQ(records_of("1,2\n3,4,5\n").error(),
            "CSV error: record 2: found record with 3 fields, but the previous record has 2 "
            "fields");
  EXPECT_EQ(records_of("1,2\n3\n").error(),
            "CSV error: record 2: found record with 1 fields, but the previous record has 2 "
            "fields");
  // The byte 0xff never occurs in UTF-8. Records and fields are counted from 1, so the second cell
  // of the first record is field 2 of record 1.
  EXPECT_EQ(records_of("1,\xff\n").error(), "CSV error: record 1: invalid utf-8 in field 2");
}

TEST(IsatisCellValues, ReadNumbersWhole) {
  const double inf = std::numeric_limits<double>::infinity();
  // The whole text has to be a number, so a blank on either side is refused and not trimmed.
  // Digits may be missing on one side of the point but not on both. 1e400 is above the largest
  // double, about 1.8e308, and becomes infinity instead of an empty result.
  const std::vector<std::pair<std::string, std::optional<double>>> cases = {
      {"1", 1.0},
      {"-2.5", -2.5},
      {"+.5", 0.5},
      {"5.", 5.0},
      {"1e3", 1000.0},
      {"-1.5E-2", -0.015},
      {"INF", inf},
      {"-Infinity", -inf},
      {"1e400", inf},
      {"", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"1,5", std::nullopt},
      {"1e", std::nullopt},
      {".", std::nullopt},
      {"1.2.3", std::nullopt},
      {"0x10", std::nullopt},
      {"nan(1)", std::nullopt},
      {"--1", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(read_float64(text), expected) << text;
  // Kept out of the table because NaN is unequal to itself, so EXPECT_EQ would fail on a correct
  // result.
  EXPECT_TRUE(std::isnan(*read_float64("NaN")));
  EXPECT_EQ(read_float32("0.1"), 0.1f);
}

TEST(IsatisCellValues, ConvertByTypeWithTheMissingText) {
  using kel_geometry::property_value_float32;
  using kel_geometry::property_value_float64;
  using kel_geometry::property_value_int;
  using kel_geometry::property_value_string;
  using kel_geometry::PropertyValue;
  // 1e30 lies far outside the range of a 64-bit integer, about 9.2e18 either way, so the cells
  // below end at these limits.
  const std::int64_t max = std::numeric_limits<std::int64_t>::max();
  const std::int64_t min = std::numeric_limits<std::int64_t>::min();
  struct Case {
    std::string cell;
    std::string missing;
    PropertyType type;
    PropertyValue expected;
  };
  // The missing text is compared as text, not as a number: with "-999" as the mark, the cell
  // -999.0 is still a value. An Int64 cell loses its fraction towards zero, so -3.7 gives -3. An
  // empty cell is no number and becomes null as Float64, but stays an empty string as String
  // unless the mark matches it.
  const std::vector<Case> cases = {
      {"3.7", "", PropertyType::Int64, property_value_int(3)},
      {"-3.7", "", PropertyType::Int64, property_value_int(-3)},
      {"1e30", "", PropertyType::Int64, property_value_int(max)},
      {"-1e30", "", PropertyType::Int64, property_value_int(min)},
      {"nan", "", PropertyType::Int64, property_value_int(0)},
      {"abc", "", PropertyType::Int64, property_value_int(std::nullopt)},
      {"-999", "-999", PropertyType::Float64, property_value_float64(std::nullopt)},
      {"-999.0", "-999", PropertyType::Float64, property_value_float64(-999.0)},
      {"", "-999", PropertyType::Float64, property_value_float64(std::nullopt)},
      {"", "", PropertyType::Float64, property_value_float64(std::nullopt)},
      {"0.1", "", PropertyType::Float32, property_value_float32(0.1f)},
      {"", "-999", PropertyType::String, property_value_string("")},
      {"-999", "-999", PropertyType::String, property_value_string(std::nullopt)},
      {"sand", "", PropertyType::String, property_value_string("sand")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cell_value(c.cell, c.missing, c.type), c.expected)
        << c.cell << " as " << name_of(c.type);
  }
}

}  // namespace
}  // namespace kel_parsers::isatis
