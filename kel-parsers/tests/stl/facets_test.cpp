// Reading ASCII and binary STL into facet lists: layouts, malformed input and its details.
#include "kel_parsers/stl/facets.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "stl_files.hpp"

namespace kel_parsers::stl {
namespace {

using testing::binary_stl;
using testing::bytes_of;
using Kind = StlReadError::Kind;

// Feeds STL bytes to read_facets and compares the facets, or the error's kind and detail, with
// what each table row expects. The tables cover ASCII layouts and malformed files, and single
// tests cover binary files, whose count decides how much is read. Most input goes in as a span of
// bytes. The last tests go through a ByteSource that hands out a few bytes per read, to show that
// the result does not depend on how reads are cut and that a failing read is not taken for the end
// of the file.
const Facet kTriangle{{0, 0, 1}, {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}}};
// The fractional and negative values must match the ones spelled out in the ASCII cases, since the
// facets are compared for equality.
const Facet kSecond{{0, 0, -1}, {{{2.5F, -3, 1e-3F}, {4, 5, 6}, {7, 8, 9}}}};

const std::string kOneFacet =
    "solid part\n"
    "  facet normal 0 0 1\n"
    "    outer loop\n"
    "      vertex 0 0 0\n"
    "      vertex 1 0 0\n"
    "      vertex 0 1 0\n"
    "    endloop\n"
    "  endfacet\n"
    "endsolid part\n";

// The name becomes part of the test's name, where googletest accepts only letters, digits and
// underscores; this holds for the other case tables too.
struct GoodCase {
  const char* name;
  std::string text;
  std::vector<Facet> facets;
};

class AsciiStl : public ::testing::TestWithParam<GoodCase> {};

TEST_P(AsciiStl, ReadsEveryFacetInFileOrder) {
  auto facets = read_facets(bytes_of(GetParam().text));
  ASSERT_TRUE(facets.has_value()) << facets.error().detail;
  EXPECT_EQ(*facets, GetParam().facets);
}

// Line breaks carry no meaning: the second solid of TwoSolidsInARow sits on one line after its
// name and still gives its facet. In the last case "facet normal" occurs only in the name after
// "endsolid", so the file counts as ASCII but holds no facet.
INSTANTIATE_TEST_SUITE_P(
    Layouts, AsciiStl,
    ::testing::Values(
        GoodCase{"OneFacet", kOneFacet, {kTriangle}},
        GoodCase{"CrLfTabsAndSignedExponents",
                 "solid\r\nfacet normal +0 -0 -1\r\n\touter loop\r\n\tvertex 2.5 -3 1E-3\r\n"
                 "\tvertex +4 5.0 6\r\n\tvertex 7 8 9e0\r\n\tendloop\r\nendfacet\r\nendsolid\r\n",
                 {Facet{{0, -0.0F, -1}, kSecond.corners}}},
        GoodCase{"TwoSolidsInARow",
                 kOneFacet + "solid b\nfacet normal 0 0 -1 outer loop vertex 2.5 -3 1e-3 "
                             "vertex 4 5 6 vertex 7 8 9 endloop endfacet endsolid b",
                 {kTriangle, kSecond}},
        GoodCase{"NoFacetsWithTheMarkerInAName", "solid empty\nendsolid facet normal\n", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AsciiStl, KeepsTheSignOfZero) {
  auto facets = read_facets(bytes_of(
      "solid\nfacet normal 0 0 0 outer loop vertex -0 0 0 vertex 0 0 0 vertex 0 0 0 endloop "
      "endfacet endsolid\n"));
  ASSERT_TRUE(facets.has_value());
  // The sign bit is tested because -0.0F == 0.0F is true, so comparing the values would not notice
  // a lost sign.
  EXPECT_TRUE(std::signbit((*facets)[0].corners[0][0]));
  EXPECT_FALSE(std::signbit((*facets)[0].corners[1][0]));
}

struct BadCase {
  const char* name;
  std::string bytes;
  StlReadError error;
};

class MalformedStl : public ::testing::TestWithParam<BadCase> {};

TEST_P(MalformedStl, FailsWithItsKindAndDetail) {
  auto facets = read_facets(bytes_of(GetParam().bytes));
  ASSERT_FALSE(facets.has_value());
  EXPECT_EQ(facets.error(), GetParam().error);
}

const std::string kFacetStart = "solid s\nfacet normal 0 0 1\nouter loop\n";

INSTANTIATE_TEST_SUITE_P(
    Errors, MalformedStl,
    ::testing::Values(
        BadCase{"MissingEndsolid",
                kOneFacet.substr(0, kOneFacet.find("endsolid")),
                {Kind::Parse, "line 9: the file ends inside a solid, \"endsolid\" is missing"}},
        BadCase{"MisspelledKeyword",
                kFacetStart + "vertx 0 0 0\n",
                {Kind::Parse, "line 4: expected \"vertex\", found \"vertx\""}},
        BadCase{"FourCorners",
                kFacetStart + "vertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nvertex 1 1 0\n",
                {Kind::Parse, "line 7: expected \"endloop\", found \"vertex\""}},
        BadCase{"TwoCoordinates",
                kFacetStart + "vertex 0 0\nvertex 1 0 0\n",
                {Kind::Parse, "line 5: \"vertex\" is not a 32-bit floating-point number"}},
        BadCase{"NotANumber",
                kFacetStart + "vertex 0 1.2.3 0\n",
                {Kind::Parse, "line 4: \"1.2.3\" is not a 32-bit floating-point number"}},
        BadCase{"TooLargeFor32Bits",
                kFacetStart + "vertex 0 1e39 0\n",
                {Kind::Parse, "line 4: \"1e39\" is not a 32-bit floating-point number"}},
        BadCase{"EndsInsideAFacet",
                kFacetStart + "vertex 0 0",
                {Kind::Parse, "line 4: the file ends inside a facet"}},
        BadCase{"NoSolidKeyword",
                "facet normal 0 0 1",
                {Kind::Parse, "line 1: expected \"solid\", found \"facet\""}},
        BadCase{"BinaryHeaderMentioningFacetNormal",
                binary_stl({kTriangle}, "exported facet normal data"),
                {Kind::Parse, "line 1: expected \"solid\", found \"exported\""}},
        BadCase{"BinaryShorterThanItsCount",
                binary_stl({kTriangle}, "", 2),
                {Kind::Io, "the file holds 1 of the 2 facets it announces"}},
        BadCase{"BinaryCountOfFourBillion",
                binary_stl({}, "", 0xFFFFFFFFU),
                {Kind::Io, "the file holds 0 of the 4294967295 facets it announces"}},
        BadCase{"EmptyFile",
                "",
                {Kind::Io, "the file ends after 0 bytes, inside the 84-byte binary STL header"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The header begins with "solid", yet the file is read as binary because "facet normal" occurs
// nowhere in it. The count of 2 ends the reading, so the 7 bytes of "garbage" are not an error.
TEST(BinaryStl, ReadsCountedFacetsAndIgnoresWhatFollows) {
  auto facets = read_facets(bytes_of(binary_stl({kTriangle, kSecond}, "solid x", 2, "garbage")));
  ASSERT_TRUE(facets.has_value()) << facets.error().detail;
  EXPECT_EQ(*facets, (std::vector<Facet>{kTriangle, kSecond}));
}

// The 50 extra bytes are exactly one record long, so a reader that derived the count from the file
// size would return a facet here.
TEST(BinaryStl, ACountOfZeroIsAnEmptyList) {
  auto facets = read_facets(bytes_of(binary_stl({}, "", 0, std::string(50, 'x'))));
  ASSERT_TRUE(facets.has_value());
  EXPECT_TRUE(facets->empty());
}

TEST(BinaryStl, PassesNonFiniteValuesUnchanged) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  auto facets = read_facets(bytes_of(binary_stl({{{nan, 0, 0}, {{{inf, 0, 0}, {}, {}}}}})));
  ASSERT_TRUE(facets.has_value());
  // A NaN is unequal to itself, so comparing whole facets would fail even when the value came
  // through unchanged.
  EXPECT_TRUE(std::isnan((*facets)[0].normal[0]));
  EXPECT_EQ((*facets)[0].corners[0][0], inf);
}

// Delivers its bytes a few at a time, then fails if told to.
class TricklingSource final : public ByteSource {
 public:
  // Only the span is kept, so the bytes must outlive the source.
  TricklingSource(std::span<const std::byte> bytes, bool fail_at_end)
      : bytes_(bytes), fail_at_end_(fail_at_end) {}
  // Gives at most 3 bytes per call, fewer than one 32-bit float, so numbers and keywords get split
  // between reads. With 7 bytes left and a large buffer, successive calls give 3, 3, 1 and then 0,
  // the end of the data.
  std::expected<std::size_t, kel_geometry::ErrorReport> read(std::span<std::byte> into) override {
    const auto rest = bytes_.subspan(position_);
    // The error comes only after the last byte was delivered, so the reader already has the
    // complete text when it happens.
    if (rest.empty() && fail_at_end_) {
      return std::unexpected(kel_geometry::ErrorReport::message("disk unplugged"));
    }
    const std::size_t count = std::min<std::size_t>({into.size(), rest.size(), 3});
    std::copy_n(rest.begin(), count, into.begin());
    position_ += count;
    return count;
  }
  std::expected<void, kel_geometry::ErrorReport> seek(std::uint64_t offset) override {
    // Clamping to the size keeps the subspan in read() valid, as its offset may not exceed the
    // span's length. Seeking past the end therefore leaves nothing to read.
    position_ = static_cast<std::size_t>(std::min<std::uint64_t>(offset, bytes_.size()));
    return {};
  }

 private:
  std::span<const std::byte> bytes_;
  std::size_t position_ = 0;
  bool fail_at_end_;
};

TEST(StlSource, ShortReadsGiveTheSameFacets) {
  // One ASCII and one binary file, since the two formats are parsed differently; the whole-span
  // result serves as the reference.
  for (const std::string& file : {kOneFacet, binary_stl({kTriangle, kSecond})}) {
    TricklingSource source(bytes_of(file), false);
    auto facets = read_facets(source);
    ASSERT_TRUE(facets.has_value());
    EXPECT_EQ(*facets, *read_facets(bytes_of(file)));
  }
}

TEST(StlSource, AFailingReadIsAnIoError) {
  // The text is complete and valid, so only the failed read can cause the error below.
  TricklingSource source(bytes_of(kOneFacet), true);
  auto facets = read_facets(source);
  ASSERT_FALSE(facets.has_value());
  EXPECT_EQ(facets.error(), (StlReadError{Kind::Io, "disk unplugged"}));
  EXPECT_EQ(diagnostic_text(facets.error()), "IOError(disk unplugged)");
  // The kind selects the prefix around the detail. The import's error messages contain the same
  // form.
  EXPECT_EQ(diagnostic_text({Kind::Parse, "line 2: x"}), "ParseError(line 2: x)");
}

}  // namespace
}  // namespace kel_parsers::stl
