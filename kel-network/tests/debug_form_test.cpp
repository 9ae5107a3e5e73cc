// Debug forms of wire records: floats, quoted texts, lists, optional records and enumerations.
#include "kel_network/debug_form.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kel_feature_class.pb.h"
#include "kel_upload_stream.pb.h"

namespace kel_network {
namespace {

TEST(DebugForm, FloatsAreShortestWithAFractionOrExponent) {
  // Whole numbers gain ".0" unless an exponent is printed. The pairs sit on both sides of each
  // switch in notation: 1e-4 is written out while 2.5e-5 keeps its exponent, and 9.999e15 is
  // written out while 1e16 is not.
  const std::pair<double, const char*> cases[] = {
      {1.0, "1.0"},           {-0.25, "-0.25"},
      {0.0, "0.0"},           {1e16, "1e16"},
      {2.5e-5, "2.5e-5"},     {1e-4, "0.0001"},
      {123456.5, "123456.5"}, {9.999e15, "9999000000000000.0"},
      {0.1, "0.1"},           {-1.5e20, "-1.5e20"}};
  for (const auto& [value, text] : cases) EXPECT_EQ(debug_float(value), text) << value;
  EXPECT_EQ(debug_float(std::nan("")), "NaN");
  EXPECT_EQ(debug_float(-std::numeric_limits<double>::infinity()), "-inf");
  // The float must be shortened at float precision. Widened to double first, it would print as
  // 0.10000000149011612.
  EXPECT_EQ(debug_float(0.1f), "0.1");
}

TEST(DebugForm, QuotedTextEscapesWhatIsNotPlainlyPrintable) {
  EXPECT_EQ(debug_quoted("a\"b\\c"), R"("a\"b\\c")");
  // The explicit length of 5 keeps the embedded zero byte and the quote after it, where a plain
  // literal would end at the zero. The single quote stays unescaped.
  EXPECT_EQ(debug_quoted(std::string("\n\r\t\0'", 5)), R"("\n\r\t\0'")");
  EXPECT_EQ(debug_quoted("\x1b"), R"("\u{1b}")");
  // CC 81 is U+0301, a combining accent that would merge with the letter before it, so it is
  // escaped, while ordinary letters such as ü in the next check stay as they are.
  EXPECT_EQ(debug_quoted("e\xCC\x81"), R"("e\u{301}")");
  EXPECT_EQ(debug_quoted("Grüße"), "\"Grüße\"");
}

TEST(DebugForm, RecordsShowFieldsInDeclarationOrder) {
  proto::Point point;
  point.set_x(1.0);
  point.set_z(-2.5);
  EXPECT_EQ(debug_form(point), "Point { x: 1.0, y: 0.0, z: -2.5 }");
  EXPECT_EQ(debug_form(proto::Void{}), "Void");

  proto::FeaturePropertyDescription property;
  // A number without an enumerator name is kept by the message and shown as the plain number 12,
  // while kind below is shown by name.
  property.set_type(static_cast<proto::PropertyDatatype>(12));
  property.set_kind(proto::PropertyLocationPrimitive);
  EXPECT_EQ(debug_form(property),
            "FeaturePropertyDescription { id: 0, name: \"\", r#type: 12, dimension: 0, kind: "
            "Primitive }");

  proto::FlagsBuffer flags;
  // The bytes are shown as unsigned decimals: 0xFF must come out as 255 and not as -1.
  flags.set_flag_data(std::string("\x01\xFF", 2));
  EXPECT_EQ(debug_form(flags), "FlagsBuffer { flag_data: [1, 255], id: [], flag_kind: Other }");

  proto::Header header;
  // Selecting a oneof member counts even when its value is empty or zero, so both members must
  // appear as Some(...) and not as absent.
  header.set_belongs_to_collection("");
  header.mutable_srs()->set_srs_id(0);
  const std::string form = debug_form(header);
  EXPECT_NE(form.find("srs: Some(RequestSrs { param: Some(SrsId(0)) })"), std::string::npos)
      << form;
  EXPECT_TRUE(form.ends_with("temporal_z_axis: false, belongs_to: Some(BelongsToCollection([])) }"))
      << form;
}

}  // namespace
}  // namespace kel_network
