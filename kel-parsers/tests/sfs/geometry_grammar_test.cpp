// The productions of SFS geometry text: heads, numbers, coordinates, separators, index tuples.
#include "kel_parsers/sfs/geometry_grammar.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace kel_parsers::sfs {
namespace {

using State = SfsGeometryState;

// Reduces a result to one word and drops its value, so that parsers of different value types can
// share the same checks. "incomplete" means the text ended where more of it could still complete
// the token; "failed" means that more text would not help.
template <typename T>
std::string outcome(const TokenResult<T>& result) {
  if (result) return "ok";
  return result.error().kind == TokenStopKind::incomplete ? "incomplete" : "failed";
}

TEST(SfsGeometryHead, ReadsKeywordZMarkAndBodyOrEmpty) {
  struct Case {
    std::string text;
    State enclosing;
    bool sfsplus;
    State state;
    bool is_3d;
    std::string rest;
  };
  // The opening bracket belongs to the head, so `rest` starts just after it. EMPTY opens nothing
  // and gives NoState whatever the keyword, though the z mark is still reported. That is why an
  // empty collection passes inside a collection, and an empty net passes without sfsplus, while
  // their opened forms are refused in the next test.
  const Case cases[] = {
      {"point (1 2)", State::NoState, false, State::Point, false, "1 2)"},
      {"point z (1 2 3)", State::NoState, false, State::Point, true, "1 2 3)"},
      {"tin EMPTY\n", State::NoState, false, State::NoState, false, "\n"},
      {"tin z EMPTY", State::NoState, false, State::NoState, true, ""},
      {"geometrycollection EMPTY,", State::Collection, false, State::NoState, false, ","},
      {"trianglenet EMPTY", State::NoState, false, State::NoState, false, ""},
      {"trianglenet z ((", State::NoState, true, State::TriangleNet, true, "("},
      {"tetrahedronnet z ((", State::NoState, true, State::TetrahedronNet, true, "("},
      {"triangle ((", State::NoState, false, State::Triangle, false, "("},
      {"polygon ((", State::NoState, false, State::Polygon, false, "("},
      {"polyhedralsurface (((", State::NoState, false, State::PolyhedralSurface, false, "(("},
      {"geometrycollection (point", State::NoState, false, State::Collection, false, "point"},
      {"multipoint ((", State::NoState, false, State::MultiPoint, false, "("},
      {"multilinestring ((", State::NoState, false, State::MultiLineString, false, "("},
      {"multipolygon (((", State::NoState, false, State::MultiPolygon, false, "(("},
      {"linestring (", State::NoState, false, State::LineString, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto head = parse_geometry_header(c.text, c.enclosing, c.sfsplus);
    ASSERT_TRUE(head.has_value()) << head.error().message;
    EXPECT_EQ(head->value.state, c.state);
    EXPECT_EQ(head->value.is_3d, c.is_3d);
    EXPECT_EQ(head->rest, c.rest);
  }
}

TEST(SfsGeometryHead, RefusesWithTheMessageOfTheStepThatFailed) {
  struct Case {
    std::string text;
    State enclosing;
    bool sfsplus;
    TokenStopKind kind;
    std::string_view message;
  };
  // Kind and message are independent, so both are checked. An unknown keyword and a cut-off one
  // share a message and differ in kind; "tin EMP" is incomplete, being a beginning of EMPTY, yet
  // has the message for wrong text after a keyword. Letter case matters, and a second blank or a
  // tab is refused. A collection inside a collection fails even with sfsplus on.
  const Case cases[] = {
      {"POINT (1 2)", State::NoState, false, TokenStopKind::failed, kEarlyEndOfBuffer},
      {"Point (1 2)", State::NoState, false, TokenStopKind::failed, kEarlyEndOfBuffer},
      {" point (1 2)", State::NoState, false, TokenStopKind::failed, kEarlyEndOfBuffer},
      {"po", State::NoState, false, TokenStopKind::incomplete, kEarlyEndOfBuffer},
      {"", State::NoState, false, TokenStopKind::incomplete, kEarlyEndOfBuffer},
      {"point z", State::NoState, false, TokenStopKind::incomplete, kEarlyEndOfBuffer},
      {"point  (1 2)", State::NoState, false, TokenStopKind::failed, kWrongFormatAfterKeyword},
      {"point \t(1 2)", State::NoState, false, TokenStopKind::failed, kWrongFormatAfterKeyword},
      {"point Z (1 2)", State::NoState, false, TokenStopKind::failed, kWrongFormatAfterKeyword},
      {"tin empty", State::NoState, false, TokenStopKind::failed, kWrongFormatAfterKeyword},
      {"tin EMP", State::NoState, false, TokenStopKind::incomplete, kWrongFormatAfterKeyword},
      {"geometrycollection (", State::Collection, true, TokenStopKind::failed,
       kCollectionInCollection},
      {"trianglenet z ((", State::NoState, false, TokenStopKind::failed, kNetsOnlyInSfsPlus},
      {"tetrahedronnet (", State::NoState, false, TokenStopKind::failed, kNetsOnlyInSfsPlus},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto head = parse_geometry_header(c.text, c.enclosing, c.sfsplus);
    ASSERT_FALSE(head.has_value());
    EXPECT_EQ(head.error().kind, c.kind);
    EXPECT_EQ(head.error().message, c.message);
  }
}

TEST(SfsGeometryType, APartialKeywordWantsTheMissingBytes) {
  const auto partial = parse_geometry_type("po");
  ASSERT_FALSE(partial.has_value());
  EXPECT_EQ(partial.error().kind, TokenStopKind::incomplete);
  EXPECT_EQ(partial.error().needed, 4u);
}

TEST(SfsCoordinates, ReadNumbersSeparatedBySingleBlanks) {
  struct Case {
    std::string text;
    bool is_3d;
    kel_geometry::Point point;
    std::string rest;
  };
  // One blank is taken before the first number and one after the last, so the final case, with two
  // at its end, leaves " )". In "1 2 " the blank ends the second number, which makes the text
  // complete. In two dimensions z is set to 0. The numbers are exact in binary and can be compared
  // with ==.
  const Case cases[] = {
      {" 1.5 -2e3 )", false, {1.5, -2000, 0}, ")"},
      {"1.5 -2e3,", false, {1.5, -2000, 0}, ","},
      {".5 5. )", false, {0.5, 5.0, 0}, ")"},
      {"+1 1E+2)", false, {1, 100, 0}, ")"},
      {"1 2 ", false, {1, 2, 0}, ""},
      {"1 2 3)", true, {1, 2, 3}, ")"},
      {" 612345.125 5734567.5 -1234.0625  )", true, {612345.125, 5734567.5, -1234.0625}, " )"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto point = c.is_3d ? parse_point_3d(c.text) : parse_point_2d(c.text);
    ASSERT_TRUE(point.has_value());
    EXPECT_EQ(point->value, c.point);
    EXPECT_EQ(point->rest, c.rest);
  }
}

TEST(SfsCoordinates, ReadNanAndInfinityInAnyLetterCase) {
  const auto point = parse_point_3d("NaN inf INF)");
  ASSERT_TRUE(point.has_value());
  // NaN is unequal even to itself, so it needs isnan and could not stand in the table of the test
  // above.
  EXPECT_TRUE(std::isnan(point->value.x));
  EXPECT_EQ(point->value.y, std::numeric_limits<double>::infinity());
  EXPECT_EQ(point->value.z, std::numeric_limits<double>::infinity());
}

TEST(SfsCoordinates, TellIncompleteFromWrongText) {
  struct Case {
    std::string text;
    bool is_3d;
    std::string outcome;
  };
  // What decides is whether the text ran out or went wrong. "1 2e" stops where exponent digits may
  // still come, while "1e 2)" has a blank in their place. "1 2 " is complete as a flat point but
  // incomplete here, read with three coordinates. "infinity" fails although it begins with inf, as
  // a number must be followed by something that can end it.
  const Case cases[] = {
      {"", false, "incomplete"},     {"1 2", false, "incomplete"},  // another digit may follow
      {"1 2 ", true, "incomplete"},  // the third number is still to come
      {"1 2.", false, "incomplete"}, {"1 2e", false, "incomplete"},
      {"1 na", false, "incomplete"}, {"1  2)", false, "failed"},   // two blanks
      {"1\t2)", false, "failed"},    {"  1 2)", false, "failed"},  // two blanks before
      {"1e 2)", false, "failed"},                                  // exponent without digits
      {"-nan 1)", false, "failed"},                                // no sign before nan or inf
      {"+inf 1)", false, "failed"},  {"infinity 1)", false, "failed"},
      {". 1)", false, "failed"},     {"1,2)", false, "failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(outcome(c.is_3d ? parse_point_3d(c.text) : parse_point_2d(c.text)), c.outcome);
  }
}

// Blanks of different kinds, line ends included, may stand on both sides of the comma. After ",
// " more blanks could follow, and after "  " the comma could, so both are incomplete. A closing
// bracket is a failure and not a wait for more text, which lets the end of a list be told from a
// list cut short.
TEST(SfsSeparator, TakesBlankTextAroundOneComma) {
  const auto separator = parse_point_separator(" ,\r\n 5");
  ASSERT_TRUE(separator.has_value());
  EXPECT_EQ(separator->rest, "5");
  EXPECT_EQ(outcome(parse_point_separator(",   ")), "incomplete");
  EXPECT_EQ(outcome(parse_point_separator("  ")), "incomplete");
  EXPECT_EQ(outcome(parse_point_separator(";1")), "failed");
  EXPECT_EQ(outcome(parse_point_separator(" )")), "failed");
}

TEST(SfsIndexTuples, ReadUnsignedIndicesSeparatedBySingleBlanks) {
  // The comma after the last index is left in `rest`, while a single blank there, as in the
  // tetrahedron below, is taken.
  const auto triangle = parse_triangle_indices("0 1 2,");
  ASSERT_TRUE(triangle.has_value());
  EXPECT_EQ(triangle->value, (std::array<std::uint64_t, 3>{0, 1, 2}));
  EXPECT_EQ(triangle->rest, ",");
  const auto tetrahedron = parse_tetrahedron_indices(" 4 5 6 7 )");
  ASSERT_TRUE(tetrahedron.has_value());
  EXPECT_EQ(tetrahedron->value, (std::array<std::uint64_t, 4>{4, 5, 6, 7}));
  EXPECT_EQ(tetrahedron->rest, ")");
  // The largest 64-bit index, 2^64 - 1, is read whole. One more, tried further down, is refused
  // rather than wrapped round to 0.
  const auto largest = parse_triangle_indices("18446744073709551615 0 0)");
  ASSERT_TRUE(largest.has_value());
  EXPECT_EQ(largest->value[0], std::numeric_limits<std::uint64_t>::max());

  EXPECT_EQ(outcome(parse_triangle_indices("-1 2 3)")), "failed");
  // A bracket stands where the third index is due, so more text cannot help.
  EXPECT_EQ(outcome(parse_triangle_indices("0 1)")), "failed");
  EXPECT_EQ(outcome(parse_triangle_indices("18446744073709551616 0 0)")), "failed");
  EXPECT_EQ(outcome(parse_triangle_indices("0  1 2)")), "failed");
  EXPECT_EQ(outcome(parse_triangle_indices("0 1 2")), "incomplete");
  // Unlike a coordinate pair, a tuple followed by one blank and nothing else is still incomplete,
  // though its third index has ended.
  EXPECT_EQ(outcome(parse_triangle_indices("0 1 2 ")), "incomplete");
  // The same text lacks a whole index when read as a tetrahedron.
  EXPECT_EQ(outcome(parse_tetrahedron_indices("0 1 2 ")), "incomplete");
}

TEST(SfsBlankText, IsSpaceTabLineFeedAndCarriageReturn) {
  // Blanks are removed from the front alone; the one after x stays.
  EXPECT_EQ(skip_blank_text(" \t\r\n x "), "x ");
  // A vertical tab is not blank here, although C's isspace counts it as space, so isspace could
  // not stand in for this rule.
  EXPECT_EQ(skip_blank_text("\v"), "\v");
  EXPECT_EQ(skip_blank_text("  "), "");
}

}  // namespace
}  // namespace kel_parsers::sfs
