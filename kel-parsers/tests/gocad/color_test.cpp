// Colour values and the colour of a HEADER block.
#include "kel_parsers/gocad/color.hpp"

#include <gtest/gtest.h>

namespace kel_parsers::gocad {
namespace {

using kel_geometry::Color;

TEST(GocadColor, ReadsNumbersWithOptionalAlpha) {
  // Color holds alpha first, so "1 0 0" becomes {1, 1, 0, 0} with alpha defaulting to 1, while the
  // fourth number of a text moves to the front. A fourth word that is no number leaves the
  // default.
  EXPECT_EQ(parse_color("1 0 0").value(), (Color{1, 1, 0, 0}));
  EXPECT_EQ(parse_color("0 0 1 0.5").value(), (Color{0.5f, 0, 0, 1}));
  EXPECT_EQ(parse_color("1 0 0 word").value(), (Color{1, 1, 0, 0}));
  EXPECT_EQ(parse_color("1 0 0 ").value(), (Color{1, 1, 0, 0}));
  EXPECT_EQ(parse_color("2 -1 0.5").value(), (Color{1, 2, -1, 0.5f}));  // not clamped
}

TEST(GocadColor, ReadsHexadecimalPairs) {
  // Each pair is divided by 255: FF gives 1 and 80 gives 128/255. Text after the sixth digit is
  // ignored.
  EXPECT_EQ(parse_color("#FF8000").value(), (Color{1, 1, 128.0f / 255.0f, 0}));
  EXPECT_EQ(parse_color("#ff8000zz").value(), (Color{1, 1, 128.0f / 255.0f, 0}));
  // A pair whose second character is no digit counts its first digit alone.
  EXPECT_EQ(parse_color("#FxF0F0").value(),
            (Color{1, 15.0f / 255.0f, 240.0f / 255.0f, 240.0f / 255.0f}));
}

struct ColorErrorCase {
  std::string_view text;
  std::string message;
};

TEST(GocadColor, ReportsWhyAValueIsNoColour) {
  // After this lead the message names what the parser expected and the input it stopped at. In "1e
  // 0 0" the e commits the number to an exponent, so the missing digit is fatal instead of the
  // number ending at 1.
  const std::string lead = "Failed to read the colour value in `parse_color`: ";
  const std::vector<ColorErrorCase> cases = {
      {"red", lead + "Char (input: red)"},
      {"#F", lead + "HexDigit (input: F)"},
      {"#GG0000", lead + "IsA (input: GG)"},
      {"#FFGG00", lead + "IsA (input: GG)"},
      {"1 0", lead + "more input needed"},
      {"1", lead + "more input needed"},
      {"1e 0 0", lead + "fatal Digit (input:  0 0)"},
  };
  for (const auto& c : cases) {
    const auto color = parse_color(c.text);
    ASSERT_FALSE(color.has_value()) << c.text;
    EXPECT_EQ(color.error().text(), c.message) << c.text;
  }
}

TEST(GocadHeaderColor, PrefersColorOverSolidColorInTheFirstHeaderBlock) {
  std::vector<GocadRecord> records;
  records.push_back(records::PropertyMap{"OTHER", {{"color", "0 1 0"}}});
  records.push_back(
      records::PropertyMap{"HEADER", {{"*solid*color", "0 0 1"}, {"color", "1 0 0"}}});
  records.push_back(records::PropertyMap{"HEADER", {{"color", "0 1 1"}}});
  // The colour of the OTHER block is passed over, and color wins although *solid*color stands
  // before it in the same block.
  EXPECT_EQ(find_header_color(records).value(), (Color{1, 1, 0, 0}));
  records[1] = records::PropertyMap{"HEADER", {{"*solid*color", "0 0 1"}}};
  EXPECT_EQ(find_header_color(records).value(), (Color{1, 0, 0, 1}));
  records[1] = records::PropertyMap{"HEADER", {{"name", "x"}}};
  // The next HEADER block has a colour, but the search ends with the first one, so the result is
  // empty and not an error.
  EXPECT_EQ(find_header_color(records).value(), std::nullopt);
  records[1] = records::PropertyMap{"HEADER", {{"color", "red"}}};
  // A colour that is there but cannot be read is an error, unlike one that is absent.
  EXPECT_FALSE(find_header_color(records).has_value());
  EXPECT_EQ(find_header_color({}).value(), std::nullopt);
}

}  // namespace
}  // namespace kel_parsers::gocad
