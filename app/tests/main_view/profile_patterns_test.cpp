// File-name patterns: mask texts keep their pattern meaning, profile names match literally.
#include "quenby/profile_patterns.hpp"

#include <gtest/gtest.h>

namespace quenby {
namespace {

// The profile name a location pattern takes from a file name.
std::optional<std::string> name_in(const NamePattern& location, std::string_view file_name) {
  // Looks the group up by name, not by number. No match gives nullopt, while a match with nothing
  // captured gives an empty string; the tests below rely on the difference.
  return location.named_group(file_name, kProfileNameGroup);
}

TEST(ShapefilePattern, NeedsALowerCaseExtensionAtTheEnd) {
  const auto shapefile = shapefile_pattern();
  EXPECT_TRUE(shapefile.matches("a.shp"));
  // Nothing needs to stand before the extension.
  EXPECT_TRUE(shapefile.matches(".shp"));
  EXPECT_FALSE(shapefile.matches("a.SHP"));
  EXPECT_FALSE(shapefile.matches("a.shp.xml"));
  EXPECT_FALSE(shapefile.matches("ashp"));
}

TEST(LocationPattern, CapturesTheProfileNameBetweenPrefixAndSuffix) {
  const auto location = location_pattern("L_", "_pos");
  ASSERT_TRUE(location.has_value());
  EXPECT_EQ(name_in(*location, "L_north_pos.shp"), "north");
  // The prefix takes "L_" and the suffix "_pos", which leaves an empty name, yet the file still
  // matches.
  EXPECT_EQ(name_in(*location, "L__pos.shp"), "");
  EXPECT_EQ(name_in(*location, "xL_north_pos.shp"), std::nullopt);
  EXPECT_EQ(name_in(*location, "L_north.shp"), std::nullopt);
}

TEST(LocationPattern, MaskTextsAreRegularExpressions) {
  const auto location = location_pattern("L[0-9]+_", "");
  ASSERT_TRUE(location.has_value());
  EXPECT_EQ(name_in(*location, "L12_a.shp"), "a");
  EXPECT_EQ(name_in(*location, "Lx_a.shp"), std::nullopt);
}

TEST(LocationPattern, TheNameIsTheNamedGroupWhateverGroupsTheMasksHold) {
  struct Case {
    const char* prefix;
    const char* suffix;
    const char* file_name;
    std::optional<std::string> name;
  };
  // Groups in a prefix shift the numbering: "((L)(ine))_" opens three groups, so the profile name
  // would be the fourth. A mask may also bring a named group of its own, such as "site".
  const std::vector<Case> cases = {
      {"(L|P)_", "", "L_north.shp", "north"},
      {"(L|P)_", "", "P_south.shp", "south"},
      {"(L|P)_", "", "X_south.shp", std::nullopt},
      {"((L)(ine))_", "_(v[0-9])", "Line_north_v2.shp", "north"},
      {"", "_(pos|loc)", "north_loc.shp", "north"},
      {"(?P<site>[A-Z]+)-", "_([0-9]+)", "ABC-rhine_12.shp", "rhine"},
      {"(?:L)_", "", "L_a(1).shp", "a(1)"},
  };
  for (const auto& one : cases) {
    SCOPED_TRACE(std::string(one.prefix) + " " + one.suffix + " " + one.file_name);
    const auto location = location_pattern(one.prefix, one.suffix);
    ASSERT_TRUE(location.has_value()) << location.error().text;
    EXPECT_EQ(name_in(*location, one.file_name), one.name);
  }
}

TEST(LocationPattern, GroupWithoutPartInTheMatchGivesAnEmptyName) {
  // The mask text goes into the pattern without brackets around it, so the "|" splits the whole
  // expression. Its left half is just "^A", which matches "Anything.txt" without reaching the name
  // group or the extension.
  const auto location = location_pattern("A|B", "");
  ASSERT_TRUE(location.has_value());
  EXPECT_EQ(name_in(*location, "Anything.txt"), "");
}

TEST(Patterns, AnInvalidMaskIsAnErrorTextNamingThePattern) {
  const auto location = location_pattern("L_(", "");
  ASSERT_FALSE(location.has_value());
  // The message shows the full assembled pattern: anchor, prefix, name group, suffix, extension.
  // The bracket opened in the prefix is still open at the end.
  EXPECT_EQ(location.error().text,
            "Invalid mask pattern ^L_((?P<profile_name>.*)\\.shp$: missing ): "
            "^L_((?P<profile_name>.*)\\.shp$");
  const auto horizon = kind_file_regexes({"a"}, "H_[", "");
  ASSERT_FALSE(horizon.has_value());
  // Only the start is compared, which leaves the reason after the pattern open.
  EXPECT_TRUE(horizon.error().text.starts_with("Invalid mask pattern ^H_[a\\.shp$: "))
      << horizon.error().text;
}

TEST(KindPatterns, ProfileNamesMatchLiterally) {
  auto horizon = kind_file_regexes({"a(1)", "b.c", "x+"}, "H_", "");
  ASSERT_TRUE(horizon.has_value());
  // The result is the position of the name in the list. Read as an expression, "a(1)" would match
  // "H_a1.shp", "b.c" would match "H_bxc.shp" and "x+" would match "H_xx.shp"; the checks below
  // rule these out.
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
  // "north" comes first in the list but must be followed directly by ".shp", so it does not claim
  // this file.
  EXPECT_EQ(horizon->first_match("H_northeast.shp"), 1u);
  EXPECT_EQ(horizon->first_match("H_north.shp"), 0u);
  EXPECT_EQ(horizon->first_match("xH_north.shp"), std::nullopt);
}

TEST(KindPatterns, TheProfileNamedFirstWins) {
  auto horizon = kind_file_regexes({"b", "a", "a"}, "H_.*", "");
  ASSERT_TRUE(horizon.has_value());
  // The prefix's ".*" takes the "x", and both entries "a" at 1 and 2 fit; the lower position is
  // returned. In "H_ab.shp" it takes the "a", leaving "b" at 0.
  EXPECT_EQ(horizon->first_match("H_xa.shp"), 1u);
  EXPECT_EQ(horizon->first_match("H_ab.shp"), 0u);
  EXPECT_EQ(horizon->profile_name(1), "a");
}

TEST(KindPatterns, NoNamesMatchNothing) {
  auto horizon = kind_file_regexes({}, "H_", "");
  ASSERT_TRUE(horizon.has_value());
  // An empty name would match this file, so the check shows that an empty list is not treated as
  // one empty name.
  EXPECT_EQ(horizon->first_match("H_.shp"), std::nullopt);
}

}  // namespace
}  // namespace quenby
