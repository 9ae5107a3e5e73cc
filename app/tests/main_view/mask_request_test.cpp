// The page's mask description and the mask command's answer.
#include "quenby/mask_spec.hpp"

#include <gtest/gtest.h>

namespace quenby {
namespace {

// Exercises both directions of the mask command's JSON and the check whether a mask is in use.
// decode_mask turns the page's text into a ProfileMask or an error, write_mask_result turns two
// lists of strings back into JSON, and masks_in_use looks at a ProfileMask alone. The tests share
// no state.
TEST(DecodeMask, ReadsTheEightTextsAndBothAttributes) {
  const auto mask =
      decode_mask(R"( [ ["L_","_l","H_","_h","F_","_f","M_","_m","ignored"], "NAME", "EXAG" ] )");
  ASSERT_TRUE(mask.has_value()) << mask.error().text;
  EXPECT_EQ(*mask, (ProfileMask{"L_", "_l", "H_", "_h", "F_", "_f", "M_", "_m", "NAME", "EXAG"}));
}

TEST(DecodeMask, NullLeavesAnAttributeAbsent) {
  // Empty strings count as valid texts, so this input decodes to the same value as a
  // default-constructed mask.
  const auto mask = decode_mask(R"([["","","","","","","",""],null,null])");
  ASSERT_TRUE(mask.has_value());
  EXPECT_EQ(*mask, ProfileMask{});
}

TEST(DecodeMask, RefusesWhatIsNoMaskSpec) {
  // Broken JSON and well-formed JSON of the wrong shape must give the same error text.
  for (const char* text : {
           "",
           "[]",
           R"([["","","","","","",""],null,null])",    // seven texts
           R"([["","","","","","","",1],null,null])",  // a number among the texts
           R"([["","","","","","","",""],1,null])",    // a number as attribute
           R"([["","","","","","","",""],null])",      // two elements
           R"([["","","","","","","",""],null,null,null])",
           R"([["","","","","","","",""],null,null] x)",  // trailing text
           R"({"mask":[]})",
       }) {
    const auto mask = decode_mask(text);
    ASSERT_FALSE(mask.has_value()) << text;
    EXPECT_EQ(mask.error().text, "we know what we send") << text;
  }
}

TEST(MaskResult, IsCompactJsonWithEscapes) {
  EXPECT_EQ(write_mask_result({}, {}), "[[],[]]");
  // The inputs hold single characters such as a real line feed; the raw string expects each as a
  // two-character escape.
  EXPECT_EQ(write_mask_result({"a\"b", "c\\d", "e\nf"}, {"x.shp"}),
            R"([["a\"b","c\\d","e\nf"],["x.shp"]])");
}

TEST(MasksInUse, OnlyLocationHorizonAndFaultTextsCount) {
  EXPECT_FALSE(masks_in_use(ProfileMask{}));
  EXPECT_FALSE(masks_in_use(ProfileMask{.misc_prefix = "M_", .misc_suffix = "_m"}));
  EXPECT_FALSE(masks_in_use(ProfileMask{.name_attribute = "NAME"}));
  EXPECT_TRUE(masks_in_use(ProfileMask{.fault_suffix = "_f"}));
}

}  // namespace
}  // namespace quenby
