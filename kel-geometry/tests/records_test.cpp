/*
 * Pins down the plain value records: colors parsed from hex text or built from floats, vector
 * arithmetic, and the debug text of records. Color lists alpha first, so expected values read a,
 * r, g, b.
 */
#include "kel_geometry/records.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace kel_geometry {
namespace {

TEST(ColorFromHex, ParsesSixHexDigitsInAnyCase) {
  const std::string texts[] = {"#FF8000", "#ff8000", "#Ff8000"};
  for (const auto& text : texts) {
    const auto color = color_from_hex(text);
    ASSERT_TRUE(color) << text;
    // Each pair of digits is divided by 255: FF gives 1, 80 gives 128 / 255, and alpha is set to
    // 1.
    EXPECT_EQ(*color, (Color{1.0f, 1.0f, 128.0f / 255.0f, 0.0f}));
  }
}

TEST(ColorFromHex, AcceptsAPlusSignInAGroupLikeTheUnsignedParse) {
  // Each two-character group may start with one plus sign, so +f is read as 15.
  const auto color = color_from_hex("#+f+f+f");
  ASSERT_TRUE(color);
  EXPECT_EQ(*color, (Color{1.0f, 15.0f / 255.0f, 15.0f / 255.0f, 15.0f / 255.0f}));
}

TEST(ColorFromHex, RejectsEverythingElseWithTheWholeText) {
  // A minus sign, a doubled plus, a space and a non-ASCII byte fail as well as a wrong length or a
  // missing #.
  const std::string texts[] = {
      "FF8000", "#FF80001", "#GG0000", "", "#-f0000", "#++0000", "#FF800\xC3", "# F8000",
  };
  for (const auto& text : texts) {
    const auto color = color_from_hex(text);
    ASSERT_FALSE(color) << text;
    // The typed error must survive inside the report, not just its text.
    ASSERT_NE(color.error().error_as<GeometryError>(), nullptr);
    EXPECT_EQ(*color.error().error_as<GeometryError>(),
              GeometryError(geometry_errors::InvalidHex{text}));
    EXPECT_EQ(color.error().text(), "Invalid hex code: " + text);
  }
}

TEST(ColorConstructors, WhiteAndRgbHaveFullAlphaAndNoClamping) {
  EXPECT_EQ(color_white(), (Color{1.0f, 1.0f, 1.0f, 1.0f}));
  EXPECT_EQ(color_from_rgb(2.0f, -1.0f, 0.5f), (Color{1.0f, 2.0f, -1.0f, 0.5f}));
}

TEST(VectorOperations, FollowTheRightHandedConventions) {
  EXPECT_EQ(vec3_cross({1, 0, 0}, {0, 1, 0}), (Vec3{0, 0, 1}));
  EXPECT_EQ(vec3_cross({0, 1, 0}, {1, 0, 0}), (Vec3{0, 0, -1}));
  EXPECT_EQ(vec3_normalize({3, 0, 4}), (Vec3{0.6, 0, 0.8}));
  EXPECT_EQ(vec3_length({3, 0, 4}), 5.0);
  EXPECT_EQ(vec3_dot({1, 2, 3}, {4, 5, 6}), 32.0);
}

TEST(VectorOperations, NormalizingZeroGivesNaN) {
  const Vec3 n = vec3_normalize({0, 0, 0});
  // NaN never compares equal, even to itself, so isnan is needed instead of EXPECT_EQ.
  EXPECT_TRUE(std::isnan(n.u) && std::isnan(n.v) && std::isnan(n.w));
}

TEST(RecordDebugText, NamesTheTypeAndItsFieldsInDeclarationOrder) {
  EXPECT_EQ(debug_text(Point{1, 2.5, -3}), "Point { x: 1, y: 2.5, z: -3 }");
  EXPECT_EQ(debug_text(Vec3{0, 1, 0}), "Vec3 { u: 0, v: 1, w: 0 }");
  EXPECT_EQ(debug_text(Color{0.5f, 1, 0, 0}), "Color { a: 0.5, r: 1, g: 0, b: 0 }");
  EXPECT_EQ(debug_text(BoundingBox{{1, 2, 3}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}),
            "BoundingBox { o: Point { x: 1, y: 2, z: 3 }, u: Vec3 { u: 1, v: 0, w: 0 }, "
            "v: Vec3 { u: 0, v: 1, w: 0 }, w: Vec3 { u: 0, v: 0, w: 1 } }");
}

}  // namespace
}  // namespace kel_geometry
