/*
 * Checks that parse_semver either splits a strict version into its parts or refuses it with an
 * exact reason, and that matches_required_feature_level judges the parsed result. Numbers must fit
 * 64 bits.
 */
#include "kel_api/semver.hpp"

#include <gtest/gtest.h>

namespace kel3_api::utils {
namespace {

TEST(Semver, ParsesStrictVersionsWithTheirParts) {
  // The first hyphen opens the pre-release and the plus sign the build metadata. A later hyphen,
  // as in "x-y", is an ordinary character.
  const auto version = parse_semver("1.0.0-alpha.1+build.7.x-y");
  ASSERT_TRUE(version);
  EXPECT_EQ(version->major, 1u);
  EXPECT_EQ(version->pre_release, (std::vector<std::string>{"alpha", "1"}));
  EXPECT_EQ(version->build, (std::vector<std::string>{"build", "7", "x-y"}));
  // Leading zeros are refused only in purely numeric pre-release identifiers: "0a" and "01a"
  // contain letters, and "001" is build metadata.
  EXPECT_TRUE(parse_semver("0.0.0-0a.01a+001"));
  // The largest 64-bit value; one more is refused in the next test.
  EXPECT_TRUE(parse_semver("18446744073709551615.0.0"));
}

TEST(Semver, RefusesEverythingElseWithAReason) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "empty string, expected a semver version"},
      {"3", "unexpected end of input while parsing major version number"},
      {"3.11", "unexpected end of input while parsing minor version number"},
      {"3.11.", "unexpected end of input while parsing patch version number"},
      {"03.11.0", "invalid leading zero in major version number"},
      {"3.011.0", "invalid leading zero in minor version number"},
      {"3.11.0-01", "invalid leading zero in pre-release identifier"},
      {"3.11.0-", "empty identifier segment in pre-release identifier"},
      {"3.11.0-a..b", "empty identifier segment in pre-release identifier"},
      {"3.11.0+", "empty identifier segment in build metadata"},
      {"3.11.0 ", "unexpected character ' ' after patch version number"},
      {" 3.11.0", "unexpected character ' ' while parsing major version number"},
      {"3.x.0", "unexpected character 'x' while parsing minor version number"},
      {"3.11.0-a_b", "unexpected character '_' after patch version number"},
      {"18446744073709551616.0.0", "value of major version number exceeds u64::MAX"},
  };
  for (const auto& [text, reason] : cases) {
    const auto version = parse_semver(text);
    ASSERT_FALSE(version) << text;
    EXPECT_EQ(version.error().text(), reason) << text;
  }
}

TEST(Semver, TheFeatureLevelIgnoresBuildMetadataButNotPreReleases) {
  EXPECT_TRUE(matches_required_feature_level(*parse_semver("3.11.2+build.7")));
  // A pre-release ranks below its release, so 3.11.2-rc.1 is not taken for 3.11.2.
  EXPECT_FALSE(matches_required_feature_level(*parse_semver("3.11.2-rc.1")));
}

}  // namespace
}  // namespace kel3_api::utils
