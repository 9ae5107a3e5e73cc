// File-name patterns: mask texts keep their pattern meaning, profile names match literally.
#include "quenby/profile_patterns.hpp"

#include <gtest/gtest.h>

namespace quenby {
namespace {

TEST(ShapefilePattern, NeedsALowerCaseExtensionAtTheEnd) {
  const auto shapefile = shapefile_pattern();
  EXPECT_TRUE(shapefile.matches("a.shp"));
  EXPECT_TRUE(shapefile.matches(".shp"));
  EXPECT_FALSE(shapefile.matches("a.SHP"));
  EXPECT_FALSE(shapefile.matches("a.shp.xml"));
  EXPECT_FALSE(shapefile.matches("ashp"));
}

TEST(LocationPattern, CapturesTheProfileNameBetweenPrefixAndSuffix) {
  const auto location = location_pattern("L_", "_pos");
  ASSERT_TRUE(location.has_value());
  EXPECT_EQ(location->first_group("L_north_pos.shp"), "north");
  EXPECT_EQ(location->first_group("L__pos.shp"), "");
  EXPECT_EQ(location->first_group("xL_north_pos.shp"), std::nullopt);
  EXPECT_EQ(location->first_group("L_north.shp"), std::nullopt);
}

TEST(LocationPattern, MaskTextsAreRegularExpressions) {
  const auto location = location_pattern("L[0-9]+_", "");
  ASSERT_TRUE(location.has_value());
  EXPECT_EQ(location->first_group("L12_a.shp"), "a");
  EXPECT_EQ(location->first_group("Lx_a.shp"), std::nullopt);
}

TEST(LocationPattern, GroupWithoutPartInTheMatchGivesAnEmptyName) {
  const auto location = location_pattern("A|B", "");
  ASSERT_TRUE(location.has_value());
  EXPECT_EQ(location->first_group("Anything.txt"), "");
}

TEST(Patterns, AnInvalidMaskIsAnErrorTextNamingThePattern) {
  const auto location = location_pattern("L_(", "");
  ASSERT_FALSE(location.has_value());
  EXPECT_EQ(location.error().text,
            "Invalid mask pattern ^L_((?P<profile_name>.*)\\.shp$: missing ): "
            "^L_((?P<profile_name>.*)\\.shp$");
  const auto horizon = kind_file_regexes({"a"}, "H_[", "");
  ASSERT_FALSE(horizon.has_value());
  EXPECT_TRUE(horizon.error().text.starts_with("Invalid mask pattern ^H_[a\\.shp$: "))
      << horizon.error().text;
}

TEST(KindPatterns, ProfileNamesMatchLiterally) {
  auto horizon = kind_file_regexes({"a(1)", "b.c", "x+"}, "H_", "");
  ASSERT_TRUE(horizon.has_value());
  EXPECT_EQ(horizon->first_match("H_a(1).shp"), 0u);
  EXPECT_EQ(horizon->first_match("H_a1.shp"), std::nullopt);
  EXPECT_EQ(horizon->first_match("H_b.c.shp"), 1u);
  EXPECT_EQ(horizon->first_match("H_bxc.shp"), std::nullopt);
  EXPECT_EQ(horizon->first_match("H_x+.shp"), 2u);
  EXPECT_EQ(horizon->first_match("H_xx.shp"), std::nullopt);
}

TEST(KindPatterns, AnchoredSoALongerNameKeepsItsFiles) {
  auto horizon = kind_file_regexes({"north", "northeast"}, "H_", "");
  ASSERT_TRUE(horizon.has_value());
  EXPECT_EQ(horizon->first_match("H_northeast.shp"), 1u);
  EXPECT_EQ(horizon->first_match("H_north.shp"), 0u);
  EXPECT_EQ(horizon->first_match("xH_north.shp"), std::nullopt);
}

TEST(KindPatterns, TheProfileNamedFirstWins) {
  auto horizon = kind_file_regexes({"b", "a", "a"}, "H_.*", "");
  ASSERT_TRUE(horizon.has_value());
  EXPECT_EQ(horizon->first_match("H_xa.shp"), 1u);
  EXPECT_EQ(horizon->first_match("H_ab.shp"), 0u);
  EXPECT_EQ(horizon->profile_name(1), "a");
}

TEST(KindPatterns, NoNamesMatchNothing) {
  auto horizon = kind_file_regexes({}, "H_", "");
  ASSERT_TRUE(horizon.has_value());
  EXPECT_EQ(horizon->first_match("H_.shp"), std::nullopt);
}

}  // namespace
}  // namespace quenby
