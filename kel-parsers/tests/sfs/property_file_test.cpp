// The property side file: its name, its header lines and types, one record of values, the header
// read before the collection opens, the declared properties, and the value list into the last
// part.
#include "kel_parsers/sfs/property_file.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "kel_geometry/subdivided_geometry.hpp"
#include "kel_parsers/lib/byte_source.hpp"
#include "kel_parsers/sfs/property_run.hpp"
#include "kel_parsers/sfs/property_values.hpp"
#include "kel_parsers/sfs/text_window.hpp"

namespace kel_parsers::sfs {
namespace {

using kel_geometry::PropertyValue;

// Views the text's own characters as bytes without copying them, so the text has to outlive the
// span made from it.
std::span<const std::byte> bytes_of(std::string_view text) {
  return std::as_bytes(std::span(text.data(), text.size()));
}

TEST(SfsPropertyFileName, PutsPropertyBeforeTheNumberOrTheExtension) {
  // A stem counts as numbered when the part behind its last "_" reads as an unsigned 64-bit
  // number, and the new word then goes before that "_". "+3" and "007" count and keep their
  // spelling; "-3" and an empty tail do not. 18446744073709551615 is the largest such number, so
  // the next one is treated as part of the name and "_property" goes behind it.
  const std::pair<std::string, std::string> cases[] = {
      {"model.sfs", "model_property.sfs"},
      {"model_3.sfs", "model_property_3.sfs"},
      {"a_b_12.sfsp", "a_b_property_12.sfsp"},
      {"my_model.sfs", "my_model_property.sfs"},
      {"archive.tar.sfs", "archive.tar_property.sfs"},
      {"model_-3.sfs", "model_-3_property.sfs"},
      {"horizon_12.SFSP", "horizon_property_12.SFSP"},
      {"a_.sfs", "a__property.sfs"},
      {"a_+3.sfs", "a_property_+3.sfs"},
      {"a_007.sfs", "a_property_007.sfs"},
      {"a_18446744073709551615.sfs", "a_property_18446744073709551615.sfs"},
      {"a_18446744073709551616.sfs", "a_18446744073709551616_property.sfs"},
      {"line.x_1", "line_property.x_1"},  // the last "_" after the last "."
      {".sfs", "_property.sfs"},
  };
  for (const auto& [name, side] : cases) EXPECT_EQ(property_file_name(name), side) << name;
  // Without a "." there is no place to put the word, so the result is an error and not a made-up
  // name.
  const auto none = property_file_name("navline");
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().text(), "Invalid filename (no extension)");
}

TEST(SfsPropertyHeaderLine, TakesTheLongestRunOfTerminatedEntries) {
  using Tokens = std::vector<std::string_view>;
  // Blanks before the first entry are dropped, but blanks behind an entry stay, as in "my name ".
  // An empty entry or a "#" ends the run, and the entries finished before it are kept: in
  // "x;a#b;c" the "a" is followed by neither ";" nor a line end, so only "x" remains. A ";" right
  // before the line end adds no empty entry.
  const std::pair<std::string, Tokens> cases[] = {
      {"depth;porosity\n", {"depth", "porosity"}},
      {"depth;porosity;\n", {"depth", "porosity"}},
      {"depth;;porosity\n", {"depth"}},
      {"a ;b\n", {"a ", "b"}},
      {" \t depth;my name ;\r\n", {"depth", "my name "}},
      {"float 4 bytes;int\r\n", {"float 4 bytes", "int"}},
      {"x;a#b;c\n", {"x"}},
      {"a;b", {"a"}},  // the last entry has no terminator
  };
  for (const auto& [line, tokens] : cases) {
    SCOPED_TRACE(line);
    const auto parsed = parse_property_header_line(line);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->tokens, tokens);
  }
  // These lines fail because not even their first entry can be taken: it is empty, holds a "#" or
  // a non-ASCII letter, or, as in "abc", has no terminator.
  for (const std::string line : {";x\n", "\n", "", "#a;\n", "\tb\xc3\xa4;\n", "abc"}) {
    EXPECT_FALSE(parse_property_header_line(line).has_value()) << line;
  }
}

TEST(SfsPropertyTypes, KnowsSixTypeNamesByteForByte) {
  // Plain "float" means eight bytes; the narrow type has to be asked for with "float 4 bytes".
  const auto types =
      parse_property_types({"float", "float 8 bytes", "float 4 bytes", "int", "bool", "string"});
  ASSERT_TRUE(types.has_value());
  using T = SfsPropertyType;
  EXPECT_EQ(*types,
            (std::vector<T>{T::Float64, T::Float64, T::Float32, T::Int, T::Bool, T::String}));
  // Each bad name stands behind a valid "int", so a single unknown name refuses the whole list.
  // Names are neither trimmed nor folded in case: a trailing blank, a doubled blank or a capital
  // letter is enough to miss.
  for (const std::string_view bad : {"Float", "double", "float ", "float 4  bytes", "Int"}) {
    const auto refused = parse_property_types({"int", bad});
    ASSERT_FALSE(refused.has_value()) << bad;
    EXPECT_EQ(refused.error().text(), "Unknown property type detected.");
  }
}

TEST(SfsPropertyTypes, ListEightByteFloatsAsFloat64ButCheckBothFloatsAsFloat32) {
  using T = SfsPropertyType;
  // The second entry is the type a property is listed with, the third the kind used when it is
  // checked against a declared type. Both float widths share the kind Float32, so they pass or
  // fail that check together.
  const std::tuple<T, PropertyType, PropertyType> types[] = {
      {T::Float64, PropertyType::Float64, PropertyType::Float32},
      {T::Float32, PropertyType::Float32, PropertyType::Float32},
      {T::Int, PropertyType::Int64, PropertyType::Int64},
      {T::Bool, PropertyType::Bool, PropertyType::Bool},
      {T::String, PropertyType::String, PropertyType::String},
  };
  for (const auto& [type, listed, checked] : types) {
    EXPECT_EQ(native_property_type(type), listed);
    EXPECT_EQ(compatibility_kind(type), checked);
  }
}

TEST(SfsSideFileProperties, PairNamesWithTypesInEitherLineOrder) {
  const std::vector<SideFileProperty> expected = {{"depth", SfsPropertyType::Float64},
                                                  {"porosity", SfsPropertyType::Int}};
  // The line made up of known type names is taken as the types line, which is why swapping the two
  // lines gives the same pairs.
  EXPECT_EQ(side_file_properties("depth;porosity\n", "float;int\n"), expected);
  EXPECT_EQ(side_file_properties("float;int\n", "depth;porosity\n"), expected);
  // Equal names are neither merged nor refused. Both stay, each with the type at its own position,
  // so a name does not identify a column.
  EXPECT_EQ(side_file_properties("depth;depth\n", "int;float\n"),
            (std::vector<SideFileProperty>{{"depth", SfsPropertyType::Int},
                                           {"depth", SfsPropertyType::Float64}}));
}

TEST(SfsSideFileProperties, CheckListsThenCountsThenTypes) {
  // The error text shows which check stopped first. "a#x;b" yields no entry at all, so the file is
  // invalid, while "x;a#b" yields the one entry "x" and fails later, on one name against two
  // types. "float;double" has the right count and fails on the unknown name.
  const std::tuple<std::string, std::string, std::string> cases[] = {
      {";depth\n", "float\n", "Invalid property file"},
      {"depth\n", "\n", "Invalid property file"},
      {"a;b;c\n", "float;int\n", "Property types and names do not match: Something is missing."},
      {"float;int\n", "a;b;c\n", "Property types and names do not match: Something is missing."},
      {"a#x;b\n", "float;int\n", "Invalid property file"},
      {"x;a#b\n", "float;int\n", "Property types and names do not match: Something is missing."},
      {"a;b\n", "float;double\n", "Unknown property type detected."},
      {"depth\n", "Float\n", "Unknown property type detected."},
      // Type names on both lines: which line names the properties is anybody's guess.
      {"int;int\n", "float;string\n", std::string(kAmbiguousHeader)},
      {"int;float\n", "float;int\n", std::string(kAmbiguousHeader)},
      {"string\n", "string\n", std::string(kAmbiguousHeader)},
  };
  for (const auto& [first, second, error] : cases) {
    SCOPED_TRACE(first + second);
    const auto properties = side_file_properties(first, second);
    ASSERT_FALSE(properties.has_value());
    EXPECT_EQ(properties.error().text(), error);
  }
}

TEST(SfsPropertyValues, ReadOneValuePerCode) {
  using T = SfsPropertyType;
  const std::vector<T> codes{T::Float64, T::Int, T::String};
  // Blanks and line breaks around a field are dropped, so the second field is empty and becomes a
  // missing Int. The ")" ends the third field and the list at once; it is consumed, and only the
  // text behind it stays in rest.
  const auto record = parse_property_values(" 1.5 ;\n; abc )\n", codes);
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->value.values,
            (std::vector<PropertyValue>{kel_geometry::property_value_float64(1.5),
                                        kel_geometry::property_value_int(std::nullopt),
                                        kel_geometry::property_value_string("abc")}));
  EXPECT_TRUE(record->value.closes_list);
  EXPECT_EQ(record->rest, "\n");

  // A record may also end on a ";". That separator is consumed with it, so rest begins at the
  // first field of the next record and closes_list stays false. The blank inside "a b" belongs to
  // the text.
  const auto next = parse_property_values("-2e1;+7;a b;rest", codes);
  ASSERT_TRUE(next.has_value());
  EXPECT_EQ(next->value.values,
            (std::vector<PropertyValue>{kel_geometry::property_value_float64(-20.0),
                                        kel_geometry::property_value_int(7),
                                        kel_geometry::property_value_string("a b")}));
  EXPECT_FALSE(next->value.closes_list);
  EXPECT_EQ(next->rest, "rest");
}

TEST(SfsPropertyValues, ReadBoolsStringsAndFloat32) {
  using T = SfsPropertyType;
  const std::vector<T> bools{T::Bool, T::Bool, T::Bool, T::Bool};
  // "11" can be read as a bool but comes out false. An empty field is false too, whereas an empty
  // number field gives a missing value.
  const auto flags = parse_property_values("1;0; 11 ;)", bools);
  ASSERT_TRUE(flags.has_value());
  EXPECT_EQ(
      flags->value.values,
      (std::vector<PropertyValue>{
          kel_geometry::property_value_bool(true), kel_geometry::property_value_bool(false),
          kel_geometry::property_value_bool(false), kel_geometry::property_value_bool(false)}));
  // Unicode white space around a text goes, an empty text stays a text.
  const auto texts = parse_property_values("\xc2\xa0 top\xe3\x80\x80 ;  ;gr\xc3\xbcn)",
                                           std::vector<T>{T::String, T::String, T::String});
  // The white space trimmed here includes U+00A0 and U+3000, which take two and three bytes in
  // UTF-8, so trimming has to go by characters and not by bytes.
  ASSERT_TRUE(texts.has_value());
  EXPECT_EQ(texts->value.values,
            (std::vector<PropertyValue>{kel_geometry::property_value_string("top"),
                                        kel_geometry::property_value_string(""),
                                        kel_geometry::property_value_string("gr\xc3\xbcn")}));
  // The first value must be the float nearest to 0.1, not the double. The empty field before ")"
  // is the last one wanted, so it counts as a missing value and not as a list closed too early.
  const auto narrow = parse_property_values("0.1;)", std::vector<T>{T::Float32, T::Float32});
  ASSERT_TRUE(narrow.has_value());
  EXPECT_EQ(narrow->value.values,
            (std::vector<PropertyValue>{kel_geometry::property_value_float32(0.1F),
                                        kel_geometry::property_value_float32(std::nullopt)}));
}

TEST(SfsPropertyValues, TellIncompleteEarlyClosedAndUnreadableFields) {
  using T = SfsPropertyType;
  // One text that cannot give a full record, with the kind of stop and the 0-based index of the
  // field where reading stopped.
  struct Case {
    std::string text;
    std::vector<T> codes;
    RecordStopKind kind;
    std::size_t field;
  };
  // A field with no ";" or ")" behind it is incomplete even if it looks whole, because more input
  // could extend it: "12" may be the start of "123". A list is closed early when ")" comes while
  // codes are left, so "1.5;2)" stops at field 1 because the String of field 2 never comes. A
  // field is unreadable when its text does not fit its code.
  const Case cases[] = {
      {"1.5;2)", {T::Float64, T::Int, T::String}, RecordStopKind::closed_early, 1},
      {")", {T::Float64, T::Int}, RecordStopKind::closed_early, 0},
      {"1.5;", {T::Float64, T::Int}, RecordStopKind::incomplete, 1},
      {"1.5", {T::Float64}, RecordStopKind::incomplete, 0},
      {"12", {T::Int}, RecordStopKind::incomplete, 0},
      {"1 ", {T::Int}, RecordStopKind::incomplete, 0},
      {"10", {T::Bool}, RecordStopKind::incomplete, 0},
      {"abc", {T::String}, RecordStopKind::incomplete, 0},
      {"1.5;", {T::Int}, RecordStopKind::unreadable_field, 0},  // no fraction in an integer
      {"1-2;", {T::Int}, RecordStopKind::unreadable_field, 0},
      {"abc;", {T::Float64}, RecordStopKind::unreadable_field, 0},
      {"1e;", {T::Float64}, RecordStopKind::unreadable_field, 0},
      {"1 2;", {T::Float64}, RecordStopKind::unreadable_field, 0},
      {"2;true;", {T::Int, T::Bool}, RecordStopKind::unreadable_field, 1},
      {"\xff;", {T::String}, RecordStopKind::unreadable_field, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto record = parse_property_values(c.text, c.codes);
    ASSERT_FALSE(record.has_value());
    EXPECT_EQ(record.error().kind, c.kind);
    EXPECT_EQ(record.error().field, c.field);
  }
  // With no codes the call succeeds, takes nothing and leaves the whole text, so a loop that reads
  // record after record would make no progress.
  const auto none = parse_property_values("1;2", {});
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->value.values.empty());
  EXPECT_EQ(none->rest, "1;2");
}

// Runs the header reader over a text in memory and, if asked, hands back what the window still
// holds. That text is copied into a string because the source and the window end with this
// function.
std::expected<std::vector<SideFileProperty>, kel_geometry::ErrorReport> header_of(
    std::string_view text, std::string* rest = nullptr) {
  SpanSource source(bytes_of(text));
  TextWindow window(source);
  auto header = read_property_header(window);
  if (rest) *rest = std::string(window.text());
  return header;
}

TEST(SfsPropertyHeader, StandsAtTheFirstValueAfterTheParenthesis) {
  std::string rest;
  // The header reader consumes both lines and the "(" but nothing behind them. The value reader
  // relies on this, since it goes on from the same window.
  const auto header = header_of("depth;porosity\nfloat;int\n(1.5;2;2.5;3)\n", &rest);
  ASSERT_TRUE(header.has_value()) << header.error().text();
  EXPECT_EQ(header->size(), 2u);
  EXPECT_EQ(rest, "1.5;2;2.5;3)\n");
}

TEST(SfsPropertyHeader, WantsTheParenthesisFirstThenTheLines) {
  // In the first five cases the third line does not begin with "(": a blank line or a single space
  // before it is enough, and a text that ends too soon gives the same error. The next three have
  // the "(" in place and fail on the header lines themselves, with the errors of
  // side_file_properties.
  const std::pair<std::string, std::string> cases[] = {
      {"depth\nfloat\n\n(1)", "Missing initial left paren"},
      {"depth\nfloat\n (1)", "Missing initial left paren"},
      {"depth\nfloat\n", "Missing initial left paren"},
      {"depth\n", "Missing initial left paren"},
      {"", "Missing initial left paren"},
      {";x\nfloat\n(1)", "Invalid property file"},
      {"a;b;c\nfloat;int\n(1)", "Property types and names do not match: Something is missing."},
      {"depth\ndouble\n(1)", "Unknown property type detected."},
      {"d\xff\nfloat\n(1)", "Invalid utf8"},
  };
  for (const auto& [text, error] : cases) {
    SCOPED_TRACE(text);
    const auto header = header_of(text);
    ASSERT_FALSE(header.has_value());
    EXPECT_EQ(header.error().text(), error);
  }
}

TEST(SfsDeclaredProperties, SetTheTypeWhenTheyAcceptTheSideFilesType) {
  using T = SfsPropertyType;
  using G = kel_geometry::PropertyType;
  const std::vector<SideFileProperty> side = {
      {"depth", T::Int}, {"porosity", T::Float64}, {"flag", T::Bool}, {"depth", T::Float32}};
  // "depth" is declared twice and the first declaration wins: both side columns of that name
  // become Float64, although the Int one would also fit the second. "porosity" and "flag" are not
  // declared and keep their own types. "unused" has no column in the side file and adds none.
  const std::vector<DeclaredProperty> declared = {{"depth", PropertyType::Float64},
                                                  {"depth", PropertyType::Int64},
                                                  {"unused", PropertyType::String}};
  const auto properties = make_properties(side, declared);
  ASSERT_TRUE(properties.has_value()) << properties.error().text();
  std::vector<std::pair<std::string, G>> made;
  for (const auto& p : *properties) made.emplace_back(p.name, kel_geometry::property_type(p.data));
  EXPECT_EQ(made, (std::vector<std::pair<std::string, G>>{{"depth", G::Float64},
                                                          {"porosity", G::Float64},
                                                          {"flag", G::Bool},
                                                          {"depth", G::Float64}}));
  // A float column may also be declared as an integer. The Int64 of the declaration comes back as
  // Int in the type codes of kel_geometry.
  const auto integer = make_properties({{"depth", T::Float64}}, {{"depth", PropertyType::Int64}});
  ASSERT_TRUE(integer.has_value());
  EXPECT_EQ(kel_geometry::property_type(integer->front().data), G::Int);
}

TEST(SfsDeclaredProperties, RefuseTypesThatWouldLoseValues) {
  using T = SfsPropertyType;
  // The message names the compatibility kind of the side file's type, not the type itself, so a
  // Float64 column is reported as a native Float32.
  const std::tuple<SfsPropertyType, PropertyType, std::string> cases[] = {
      {T::Int, PropertyType::Bool,
       "Incompatible properties: Trying to parse a native Int64 property as Bool. This is not "
       "permitted."},
      {T::Float64, PropertyType::Bool,
       "Incompatible properties: Trying to parse a native Float32 property as Bool. This is not "
       "permitted."},
      {T::String, PropertyType::VecFloat64,
       "Incompatible properties: Trying to parse a native String property as VecFloat64. This is "
       "not permitted."},
  };
  for (const auto& [side, declared, error] : cases) {
    const auto properties = make_properties({{"p", side}}, {{"p", declared}});
    ASSERT_FALSE(properties.has_value());
    EXPECT_EQ(properties.error().text(), error);
  }
  EXPECT_TRUE(make_properties({{"p", T::Float32}}, {{"p", PropertyType::Float32}}).has_value());
}

TEST(SfsDeclaredProperties, TakeEitherFloatWidthIntoAFloat32Property) {
  // Both widths have the same compatibility kind, so the eight-byte column is accepted as well,
  // and the declared type decides how the values are stored.
  for (const auto type : {SfsPropertyType::Float64, SfsPropertyType::Float32}) {
    const auto properties = make_properties({{"p", type}}, {{"p", PropertyType::Float32}});
    ASSERT_TRUE(properties.has_value()) << properties.error().text();
    EXPECT_EQ(kel_geometry::property_type(properties->front().data),
              kel_geometry::PropertyType::Float32);
  }
}

// Keeps a collection whose last part is a point set of three vertices and reads side files into
// it. columns_ and the properties of collection_ describe the same three columns and have to agree
// in order and type, as the tests address them by position.
class SfsValueList : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(collection_.create_pointset({}).has_value());
    // Three points match the default vertex count of read(). The factor 1.0 makes the coordinate a
    // double, because an int variable inside the braces would be a narrowing conversion.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(collection_.push_point({1.0 * i, 0, 0}).has_value());
  }

  // Reads the header and then the values through one window, so the second reader starts where the
  // first stopped. The header is only checked for errors; columns_ decides how the fields are
  // read. This is why a message can name "count" where the text says "c".
  std::expected<void, kel_geometry::ErrorReport> read(std::string_view text,
                                                      std::uint64_t vertices = 3,
                                                      std::size_t split = 0) {
    // Hands out the text in two pieces that meet at split, to show that a reader does not depend
    // on where a read ends.
    class TwoReads final : public ByteSource {
     public:
      TwoReads(std::string_view text, std::size_t split) : text_(text), split_(split) {}
      std::expected<std::size_t, kel_geometry::ErrorReport> read(
          std::span<std::byte> into) override {
        // A read stops at split, at the end of the text or when the buffer is full. With 20 bytes,
        // split 5 and a buffer of 64, the reads return 5, then 15, then 0 for the end. With split
        // 0 the first read returns everything.
        const std::size_t end =
            std::min(position_ < split_ ? split_ : text_.size(), position_ + into.size());
        std::copy_n(bytes_of(text_).begin() + position_, end - position_, into.begin());
        const std::size_t n = end - position_;
        position_ = end;
        return n;
      }
      // Reports success without moving position_, so this source only serves reading straight
      // ahead.
      std::expected<void, kel_geometry::ErrorReport> seek(std::uint64_t) override { return {}; }

     private:
      std::string_view text_;
      std::size_t split_;
      std::size_t position_ = 0;
    } source(text, split);
    TextWindow window(source);
    if (auto header = read_property_header(window); !header) {
      return std::unexpected(header.error());
    }
    return read_property_values(window, collection_, columns_, vertices);
  }

  // The reference points into the last part of collection_, so it must not be kept once the parts
  // are changed or cleared.
  const kel_geometry::PropertyData& values(std::size_t k) {
    return kel_geometry::part_properties(collection_.parts.back())[k].data;
  }

  std::vector<PropertyColumn> columns_{{"depth", kel_geometry::PropertyType::Float64},
                                       {"count", kel_geometry::PropertyType::Int},
                                       {"label", kel_geometry::PropertyType::String}};
  kel_geometry::SubdividedGeometry collection_{
      kel_geometry::GeometryDescription{},
      {kel_geometry::new_geometry_property("depth", kel_geometry::PropertyType::Float64),
       kel_geometry::new_geometry_property("count", kel_geometry::PropertyType::Int),
       kel_geometry::new_geometry_property("label", kel_geometry::PropertyType::String)}};
};

TEST_F(SfsValueList, FillsTheLastPartRecordByRecordWhereverAReadEnds) {
  const std::string text =
      "depth;count;label\nfloat;int;string\n(1.5; ;\xc3\xa4rger;\n-2;4; b ;nan;-9;)  \r\n";
  // "ä" takes two bytes, so one of these splits cuts through a character; others cut a number, a
  // type name or the space behind the ")". None of them may change the result.
  for (std::size_t split = 0; split < text.size(); ++split) {
    SCOPED_TRACE(split);
    // The fixture has already run SetUp once, so the first pass fills the second of two parts.
    // Clearing the parts at the end of each pass leaves later passes with a single new one.
    SetUp();
    const auto read_list = read(text, 3, split);
    ASSERT_TRUE(read_list.has_value()) << read_list.error().text();
    const auto& depth = std::get<kel_geometry::NumericColumn<double>>(values(0));
    ASSERT_EQ(depth.values.size(), 3u);
    EXPECT_EQ(depth.values[0], 1.5);
    EXPECT_EQ(depth.values[1], -2.0);
    // A written "nan" is a value, so its missing flag stays false. NaN is not equal to itself,
    // which is why this column is checked value by value and not compared as a whole.
    EXPECT_TRUE(std::isnan(depth.values[2]));
    EXPECT_EQ(depth.missing, (std::vector<bool>{false, false, false}));
    // The blank count of the first record is held as 0 with its missing flag set; only the flag
    // tells it from a real 0.
    EXPECT_EQ(values(1), kel_geometry::PropertyData(kel_geometry::NumericColumn<std::int64_t>{
                             {0, 4, -9}, {true, false, false}}));
    // The last record has nothing between its final ";" and the ")", which gives an empty text and
    // not a missing one.
    EXPECT_EQ(values(2), kel_geometry::PropertyData(
                             kel_geometry::OptionalColumn<std::string>{"\xc3\xa4rger", "b", ""}));
    collection_.parts.clear();
  }
}

TEST_F(SfsValueList, ReportsEachRefusalWithItsText) {
  // The vertex count is compared after the list itself has been accepted: "(1;2;x) y" holds one
  // vertex instead of three, yet the error is about the text behind the ")".
  const std::pair<std::string, std::string> cases[] = {
      {"d;c;l\nfloat;int;string\n(1;2)",
       "property values arent float OR /\n\t\t\t\t\tproperty "
       "data is no multiple of properties"},
      {"d;c;l\nfloat;int;string\n(1;2;x) y", "found unparsable non-space utf8 at end of file"},
      {"d;c;l\nfloat;int;string\n(1;2;x;",
       "The property value list ends before its closing "
       "parenthesis"},
      {"d;c;l\nfloat;int;string\n(1;2.5;x)",
       "Property count holds a value that is no Int64: "
       "\"2.5\""},
      {"d;c;l\nfloat;int;string\n(a b;2;x)",
       "Property depth holds a value that is no Float64: "
       "\"a b\""},
      {"d;c;l\nfloat;int;string\n(1;2;x;3;4;y)",
       "The property file holds values of 2 vertices, "
       "but the last geometry has 3"},
  };
  for (const auto& [text, error] : cases) {
    SCOPED_TRACE(text);
    // Each case gets a new last part, so values left behind by a refused list stay in an earlier
    // part and cannot disturb the next case.
    SetUp();
    const auto read_list = read(text);
    ASSERT_FALSE(read_list.has_value());
    EXPECT_EQ(read_list.error().text(), error);
  }
}

TEST_F(SfsValueList, RefusesVectorPropertiesAndValuesOfAnotherType) {
  // PropertyRun is used directly because columns_ has no vector column to offer.
  PropertyRun run(collection_, {{"v", kel_geometry::PropertyType::VecFloat64}});
  std::string_view text = "1;2)";
  const auto refused = run.advance(text, true);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text(),
            "SFS parser supports only Long Float, Int, Sting and Bool properties.");

  // The second value is a float where columns_ wants an Int, so the record fails in its middle.
  const auto mismatched = add_property_record(
      collection_, columns_,
      {kel_geometry::property_value_float64(1.0), kel_geometry::property_value_float64(2.0),
       kel_geometry::property_value_string("x")});
  ASSERT_FALSE(mismatched.has_value());
  EXPECT_EQ(mismatched.error().text(), "Property and container are mismatched in SFS parser.");
  // The value before the mismatch stays.
  EXPECT_EQ(kel_geometry::property_len(values(0)), 1u);
  // A refused record is not rolled back: "depth" now has one value and "count" none. Code that
  // goes on after this error cannot count on columns of equal length.
  EXPECT_EQ(kel_geometry::property_len(values(1)), 0u);
}

}  // namespace
}  // namespace kel_parsers::sfs
