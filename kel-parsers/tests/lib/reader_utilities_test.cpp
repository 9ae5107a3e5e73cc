// The helpers all readers share: voxet axes, integer and float tokens, property checks, list
// steps and the default options.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "kel_parsers/lib/float_tokens.hpp"
#include "kel_parsers/lib/int_tokens.hpp"
#include "kel_parsers/lib/list_steps.hpp"
#include "kel_parsers/lib/property_checks.hpp"
#include "kel_parsers/lib/reader_import_options.hpp"
#include "kel_parsers/lib/voxet_axes.hpp"

namespace kel_parsers {
namespace {

using kel_geometry::Point;
using kel_geometry::Vec3;

// A count of 1 marks an axis as flat. Its given vector is then ignored and replaced by the cross
// product of the other two, scaled to the smaller of their steps. With u flat and steps 3 and 4
// for v and w, y × z gives x and the smaller step gives length 3, hence {3, 0, 0}; the {9, 9, 9}
// passed in leaves no trace.
TEST(CompleteVoxetAxes, RebuildsTheOneFlatAxisFromTheOtherTwo) {
  struct Case {
    std::array<double, 3> counts;
    std::array<double, 3> steps;
    std::array<Vec3, 3> axes;
    std::array<Vec3, 3> expected;
  };
  // NaN appears both as a step and as a count, because the two are handled differently: the step
  // gives way to the other step, the count leaves its axis as it was.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Vec3 x{1, 0, 0}, y{0, 1, 0}, z{0, 0, 1};
  const Case cases[] = {
      {{5, 5, 5}, {2, 3, 4}, {x, y, z}, {x, y, z}},
      {{1, 5, 5}, {2, 3, 4}, {Vec3{9, 9, 9}, y, z}, {Vec3{3, 0, 0}, y, z}},
      // u × w, not w × u: the rebuilt v points along -y.
      {{5, 1, 5}, {2, 3, 4}, {x, Vec3{}, z}, {x, Vec3{0, -2, 0}, z}},
      {{5, 5, 1}, {2, 3, 4}, {x, y, Vec3{}}, {x, y, Vec3{0, 0, 2}}},
      // A NaN step yields the other one.
      {{1, 5, 5}, {2, nan, 4}, {Vec3{}, y, z}, {Vec3{4, 0, 0}, y, z}},
      // A count that is not a number is not flat.
      {{nan, 5, 5}, {2, 3, 4}, {x, y, z}, {x, y, z}},
  };
  for (const auto& c : cases) {
    const auto axes = complete_voxet_axes(c.counts, c.steps, c.axes[0], c.axes[1], c.axes[2]);
    ASSERT_TRUE(axes.has_value()) << axes.error().text();
    EXPECT_EQ(*axes, c.expected);
  }
}

TEST(CompleteVoxetAxes, RefusesTwoFlatAxesAndParallelRemainingAxes) {
  const Vec3 x{1, 0, 0}, z{0, 0, 1};
  // With two or three flat axes at most one vector remains, and a cross product needs two.
  for (const auto counts : {std::array<double, 3>{1, 1, 5}, std::array<double, 3>{1, 1, 1}}) {
    const auto axes = complete_voxet_axes(counts, {2, 3, 4}, x, Vec3{0, 1, 0}, z);
    ASSERT_FALSE(axes.has_value());
    EXPECT_EQ(axes.error().text(), "One dimensional grids are not yet supported.");
  }
  // The flat u axis would have to come from z and 2z, whose cross product is zero and gives no
  // direction. That is reported as a lack of orthogonality, not as a one-dimensional grid.
  const auto parallel = complete_voxet_axes({1, 5, 5}, {2, 3, 4}, x, z, Vec3{0, 0, 2});
  ASSERT_FALSE(parallel.has_value());
  EXPECT_EQ(parallel.error().text(),
            "Voxet axes are not orthogonal! Non-Orthogonal Voxets are not supported currently.");
}

// The streaming parsers need a character after the digits to know that the number is over. That
// character is not consumed: it stays at the front of rest for the next parser.
TEST(IntegerTokens, ReadTheLongestRunAndLeaveTheRest) {
  auto twelve = parse_signed_int("12 ");
  ASSERT_TRUE(twelve.has_value());
  EXPECT_EQ(twelve->value, 12);
  EXPECT_EQ(twelve->rest, " ");
  auto minus_seven = parse_signed_int("-7,");
  ASSERT_TRUE(minus_seven.has_value());
  EXPECT_EQ(minus_seven->value, -7);
  EXPECT_EQ(minus_seven->rest, ",");
  EXPECT_EQ(parse_signed_int("+8;")->value, 8);
  auto forty_two = parse_unsigned_int("42;");
  ASSERT_TRUE(forty_two.has_value());
  EXPECT_EQ(forty_two->value, 42u);
  EXPECT_EQ(forty_two->rest, ";");
  // The complete form takes the end of the text as the end of the number, so it accepts "123"
  // where parse_signed_int asks for more input.
  EXPECT_EQ(parse_signed_int_complete("123")->value, 123);
  EXPECT_EQ(parse_signed_int_complete("123")->rest, "");
}

TEST(IntegerTokens, FailWithoutConsumingOrAskForMoreInput) {
  // "3-4 " fails as a whole instead of yielding 3 with "-4 " left over, a sign needs digits after
  // it, and two signs are refused. The last input has twenty digits and exceeds the signed 64-bit
  // maximum of about 9.2e18, so overflow is a failure and not a clamped value.
  for (const char* input : {"3-4 ", "- ", "+-5 ", "x", "99999999999999999999 "}) {
    const auto result = parse_signed_int(input);
    ASSERT_FALSE(result.has_value()) << input;
    EXPECT_EQ(result.error().kind, TokenStopKind::failed) << input;
    // The stop position is the untouched input, so a caller can try another parser from the same
    // place.
    EXPECT_EQ(result.error().at, input);
  }
  // The unsigned form refuses a minus sign. 18446744073709551616 is 2 to the power of 64, one more
  // than the largest unsigned 64-bit value.
  for (const char* input : {"-1;", ";", "18446744073709551616;"}) {
    EXPECT_EQ(parse_unsigned_int(input).error().kind, TokenStopKind::failed) << input;
  }
  // More digits could follow in the next piece of input, so a number that touches the end is
  // incomplete and not failed. Empty input is treated the same way.
  EXPECT_EQ(parse_signed_int("123").error().kind, TokenStopKind::incomplete);
  EXPECT_EQ(parse_unsigned_int("").error().kind, TokenStopKind::incomplete);
  // Even when the text is known to be whole, at least one digit is required.
  EXPECT_FALSE(parse_signed_int_complete("").has_value());
}

// A float scan's outcome: "done <value> rest <rest>", "incomplete", "no number" or
// "exponent without digits at <offset>".
std::string scan_outcome(std::string_view input, InputEnd end) {
  // Value, rest and stop reason are folded into one string so that the table below can hold
  // successes and failures side by side.
  const auto result = scan_float64(input, end);
  if (result)
    return "done " + std::to_string(result->value) + " rest '" + std::string(result->rest) + "'";
  switch (result.error().kind) {
    case FloatStopKind::incomplete:
      return "incomplete";
    case FloatStopKind::no_number:
      return "no number";
    case FloatStopKind::exponent_without_digits:
      return "exponent without digits at " + std::to_string(result.error().offset);
  }
  // Reached only if the kind is none of the enumerators above; it gives the function a result on
  // that path too.
  return "?";
}

TEST(FloatTokens, TheInputEndEndsTheTokenOnlyWhenTheWholeTextIsAtHand) {
  // Each input has two expected outcomes: streaming for InputEnd::may_continue and whole for
  // InputEnd::ends_token. They differ only where the scan runs into the end of the input, as
  // "1.5e3" does, which might go on as "1.5e30".
  struct Case {
    std::string_view input;
    std::string streaming;
    std::string whole;
  };
  const std::string inf = std::to_string(std::numeric_limits<double>::infinity());
  // Offsets count from the start of the input to the place where a digit was expected: 3 in
  // "2e+x", after the sign, and 2 in "2E", after the letter. 1e400 is beyond the range of a double
  // and becomes infinity instead of an error.
  const Case cases[] = {
      {"1.5e3 ", "done 1500.000000 rest ' '", "done 1500.000000 rest ' '"},
      {"1.5e3", "incomplete", "done 1500.000000 rest ''"},
      {"-.5x", "done -0.500000 rest 'x'", "done -0.500000 rest 'x'"},
      {"7.", "incomplete", "done 7.000000 rest ''"},
      {"2e+x", "exponent without digits at 3", "exponent without digits at 3"},
      {"2E", "incomplete", "exponent without digits at 2"},
      {"+", "incomplete", "no number"},
      {"", "incomplete", "no number"},
      {"in", "incomplete", "no number"},
      {"INF,", "done " + inf + " rest ','", "done " + inf + " rest ','"},
      {"-inf ", "no number", "no number"},  // no sign before the special texts
      {". ", "no number", "no number"},
      {"1e400 ", "done " + inf + " rest ' '", "done " + inf + " rest ' '"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(scan_outcome(c.input, InputEnd::may_continue), c.streaming) << c.input;
    EXPECT_EQ(scan_outcome(c.input, InputEnd::ends_token), c.whole) << c.input;
  }
  // NaN is unequal to itself, so it cannot go through a comparison of values. The mixed case shows
  // that letter case is ignored.
  EXPECT_TRUE(std::isnan(scan_float64("nAn", InputEnd::ends_token)->value));
}

TEST(FloatTokens, StreamingTokensFailOnAnExponentWithoutDigits) {
  // The token parser turns the scan's separate exponent stop into a plain failure that points at
  // the whole input, so the leading 2 is not consumed as a number of its own.
  const auto cut = parse_float64("2ex");
  ASSERT_FALSE(cut.has_value());
  EXPECT_EQ(cut.error(), (TokenStop{TokenStopKind::failed, "2ex", 0}));
  EXPECT_EQ(parse_float64("2e").error().kind, TokenStopKind::incomplete);
  const auto tenth = parse_float32("0.1;");
  ASSERT_TRUE(tenth.has_value());
  // Exact equality holds because the token is rounded to the same float as the literal 0.1f.
  EXPECT_EQ(tenth->value, 0.1f);
  EXPECT_EQ(tenth->rest, ";");
}

TEST(PropertyChecks, AcceptOnlyTheDocumentedWidenings) {
  // native is the type found in the data and declared is the type asked for. The order matters,
  // because acceptance is not symmetric.
  struct Case {
    PropertyType native;
    PropertyType declared;
    bool accepted;
  };
  // Float32 may be read as Float64 but not the reverse, and Float64 may still be read as Int64. Do
  // not derive one direction from the other when changing the table.
  const Case cases[] = {
      {PropertyType::Float64, PropertyType::Int64, true},
      {PropertyType::Float64, PropertyType::Float32, false},
      {PropertyType::Int64, PropertyType::Float32, true},
      {PropertyType::Float32, PropertyType::Float64, true},
      {PropertyType::Bool, PropertyType::String, false},
      {PropertyType::VecBool, PropertyType::VecBool, true},
  };
  for (const auto& c : cases) {
    const auto checked = check_property_type(DeclaredProperty{"p", c.declared}, c.native);
    EXPECT_EQ(checked.has_value(), c.accepted)
        << name_of(c.native) << " as " << name_of(c.declared);
  }
  // The check also takes a HeaderProperty, and its message names the native type first and the
  // requested one second.
  const auto refused =
      check_property_type(HeaderProperty{"p", PropertyType::String, false}, PropertyType::Bool);
  EXPECT_EQ(refused.error().text(),
            "Incompatible properties: Trying to parse a native Bool property as String. This is "
            "not permitted.");
}

TEST(PropertyChecks, NamesMustMatchByteForByte) {
  EXPECT_TRUE(check_property_name(DeclaredProperty{"Depth", PropertyType::Float32}, "Depth"));
  // The names differ only in the case of one letter, which is enough to refuse them.
  const auto refused =
      check_property_name(DeclaredProperty{"Depth", PropertyType::Float32}, "depth");
  EXPECT_EQ(refused.error().text(),
            "Incompatible properties: Property names in crossparser do not match (depth vs Depth)");
}

TEST(ListSteps, CumulativeNavlineLengthsCountFromTheFirstVertex) {
  const std::vector<Point> line{{0, 0, 0}, {3, 4, 0}, {3, 4, 12}};
  using Entry = std::pair<std::uint64_t, double>;
  // The range is half open and the last argument numbers the first entry. Vertices 0 to 2 get the
  // indices 10 to 12; the segments measure 5 (a 3-4-5 triangle) and 12, so the lengths run 0, 5,
  // 17.
  EXPECT_EQ(cumulative_navline_lengths(line, 0, 3, 10),
            (std::vector<Entry>{{10, 0.0}, {11, 5.0}, {12, 17.0}}));
  // Indices beyond the line share its full length.
  EXPECT_EQ(cumulative_navline_lengths(line, 2, 5, 0),
            (std::vector<Entry>{{0, 17.0}, {1, 17.0}, {2, 17.0}}));
  EXPECT_TRUE(cumulative_navline_lengths(line, 3, 3, 0).empty());
}

TEST(ListSteps, PointWindowsPairNeighbours) {
  const std::vector<Point> points{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
  // Three points give two overlapping pairs, and a single point gives none.
  const auto pairs = point_windows(points);
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[1].first, (Point{1, 0, 0}));
  EXPECT_EQ(pairs[1].second, (Point{2, 0, 0}));
  EXPECT_TRUE(point_windows({Point{}}).empty());
}

TEST(ListSteps, GocadStorageTypesFlagEverythingButShortAndLong) {
  // A true flag means the type is not an integer. The comparison is case-sensitive, so "short" is
  // flagged although "Short" is not.
  const auto flags = flag_non_integer_types({"Short", "Long", "short", "Integer"});
  EXPECT_EQ(flags, (std::vector<bool>{false, false, true, true}));
  // A true flag gives Float64 and a false one Int64. Pairing stops at the shorter list, so "c",
  // which has no flag, is dropped.
  const auto properties = collect_slice_range({"a", "b", "c"}, {true, false});
  ASSERT_EQ(properties.size(), 2u);
  EXPECT_EQ(properties[0], (HeaderProperty{"a", PropertyType::Float64, false}));
  EXPECT_EQ(properties[1], (HeaderProperty{"b", PropertyType::Int64, false}));
}

TEST(ListSteps, HeaderAttributesTakeTheValuesOwnKindAndTextsMustBeUtf8) {
  const auto attribute = copy_with_tag({kel_geometry::AttributeKey::oname(), std::string("x")});
  EXPECT_EQ(attribute.value_kind, 3);
  EXPECT_TRUE(bytes_to_strings({"a", "b"}).has_value());
  // The byte FF never occurs in UTF-8, and one bad element fails the whole list, including the
  // valid "a" before it.
  const auto broken = bytes_to_strings({"a", std::string("\xff")});
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error().text(), "Invalid utf8 string");
}

TEST(ReaderImportOptions, DefaultConstrainsNothingAndScalesWithAMarginOfFivePercent) {
  const auto options = default_reader_options();
  // Undefined matches each geometry kind in geometry_kinds_match, so the default filters nothing
  // out.
  EXPECT_EQ(options.geometry_kind, GeometryKind::Undefined);
  EXPECT_EQ(options.z_axis_type, ZAxisType::Any);
  EXPECT_EQ(options.gate_kind, GateKind(gate_kinds::ScaleWithMargin{0.05}));
  EXPECT_FALSE(options.feature_name.has_value());
  EXPECT_TRUE(options.line_files.empty());
  EXPECT_TRUE(options.declared_properties.empty());
}

}  // namespace
}  // namespace kel_parsers
