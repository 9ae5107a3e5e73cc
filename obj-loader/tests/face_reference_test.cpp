// Face operands in all their forms, resolved against the value counts at the statement.
#include <gtest/gtest.h>

#include <limits>

#include "obj/face.hpp"

namespace obj {
namespace {

// Parses single face operands with parse_face_vertex and compares the zero-based position,
// texcoord and normal indices with a table. The value counts passed along resolve negative
// references, and a part that is not given, or is 0, comes back as kAbsentIndex. Further tests pin
// the error for malformed operands and the ObjFaceKind that follows from the number of references.
constexpr std::uint64_t A = kAbsentIndex;

struct ReferenceCase {
  std::string_view token;
  ObjFaceVertex expected;
};

TEST(FaceReference, ReadsEveryFormAgainstCountsOfThreePositionsTwoTexcoordsTwoNormals) {
  // A negative reference is added to the count of its own list, so "-1/-2/-1" gives 3-1=2, 2-2=0
  // and 2-1=1. The sum is unsigned and may wrap: "-5" gives 3-5, which is A-1.
  const ValueCounts counts{3, 2, 2};
  const ReferenceCase cases[] = {
      {"1", {0, A, A}},
      {"+2", {1, A, A}},
      {"2/1", {1, 0, A}},
      {"3//2", {2, A, 1}},
      {"1/2/1", {0, 1, 0}},
      {"1/", {0, A, A}},
      {"/1", {A, 0, A}},
      {"//", {A, A, A}},
      {"0", {A, A, A}},  // one-based: 0 names nothing
      {"1/0/0", {0, A, A}},
      {"-1", {2, A, A}},
      {"-3", {0, A, A}},
      {"-1/-2/-1", {2, 0, 1}},
      {"-4", {A, A, A}},  // one before the first value wraps to the absent value
      {"-5", {A - 1, A, A}},
      {"99", {98, A, A}},  // bounds are checked when the model is cut
      {"1/2/1/", {0, 1, 0}},
      {"1/2/1//", {0, 1, 0}},
      {"9223372036854775807", {9223372036854775806ULL, A, A}},
      {"-9223372036854775808", {3 + (std::uint64_t{1} << 63), A, A}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.token);
    const auto parsed = parse_face_vertex(c.token, counts);
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    EXPECT_EQ(parsed->position, c.expected.position);
    EXPECT_EQ(parsed->texcoord, c.expected.texcoord);
    EXPECT_EQ(parsed->normal, c.expected.normal);
  }
}

TEST(FaceReference, MalformedOperandsAreFaceParseErrors) {
  // Empty parts after the third are accepted, but a non-empty fourth part is not. The last two
  // numbers lie one past either end of the signed 64-bit range.
  for (const std::string_view token :
       {"x", "1.0", "1/x", "1//y", "1/2/3/4", "1/2/3//4", "#", "1e2", "+-1", "1,2",
        "9223372036854775808", "-9223372036854775809"}) {
    EXPECT_EQ(parse_face_vertex(token, ValueCounts{}),
              std::unexpected(ObjLoadError::FaceParseError))
        << token;
  }
}

TEST(FaceReference, TheFaceCaseFollowsTheNumberOfReferences) {
  const ObjFaceVertex refs[6];
  const std::pair<std::size_t, ObjFaceKind> cases[] = {
      {0, ObjFaceKind::PolygonFace},  {1, ObjFaceKind::PointFace}, {2, ObjFaceKind::LineFace},
      {3, ObjFaceKind::TriangleFace}, {4, ObjFaceKind::QuadFace},  {5, ObjFaceKind::PolygonFace},
      {6, ObjFaceKind::PolygonFace},
  };
  for (const auto& [count, kind] : cases) {
    // The span covers only the first `count` elements of refs, so refs must hold at least the
    // largest count in the table.
    EXPECT_EQ(ObjFace{std::span(refs, count)}.kind(), kind) << count;
  }
}

}  // namespace
}  // namespace obj
