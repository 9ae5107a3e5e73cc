// Decoding the page's attribute selection.
#include "quenby/upload/attribute_selection.hpp"

#include <gtest/gtest.h>

namespace quenby::upload {
namespace {

// Checks `decode_selected_attributes` from both sides: a table of texts with the selection each
// must give, and a list of texts that must each fail with the same message. A text is a JSON array
// of kinds, and each kind is an array of attributes written as a name and a three-part array
// ending in the datatype.
struct DecodeCase {
  std::string label;
  std::string text;
  AttributeSelection expected;
};

TEST(AttributeSelectionDecode, ReadsThePagesForms) {
  // The number that opens the three-part array, such as 3 for "Author", has no counterpart in the
  // expected value. "DEPTH" appears twice with different datatypes, and both entries must survive
  // in order.
  const std::vector<DecodeCase> cases = {
      {"empty selection", "[]", {}},
      {"four empty kinds", "[[],[],[],[]]", {{}, {}, {}, {}}},
      {"trailing white space", "[[]] \t\r\n", {{}}},
      {"known with kind",
       R"([[["Author",[3,[101,"Position Line"],"String"]]]])",
       {{{"Author", ClassAttributeRef{101, "Position Line"}, AttributeDatatype::String}}}},
      {"known without kind",
       R"([[],[["Age",[1,[112,null],"Float"]]]])",
       {{}, {{"Age", ClassAttributeRef{112, std::nullopt}, AttributeDatatype::Float}}}},
      {"missing from the class",
       R"([[],[["DEPTH",[0,null,"Int"]],["DEPTH",[2,null,"Constrained"]]]])",
       {{},
        {{"DEPTH", std::nullopt, AttributeDatatype::Int},
         {"DEPTH", std::nullopt, AttributeDatatype::Constrained}}}},
      {"negative id",
       R"([[["a",[0,[-5,null],"Bool"]]]])",
       {{{"a", ClassAttributeRef{-5, std::nullopt}, AttributeDatatype::Bool}}}},
  };
  for (const auto& c : cases) {
    auto decoded = decode_selected_attributes(c.text);
    ASSERT_TRUE(decoded.has_value()) << c.label << ": " << decoded.error().text();
    EXPECT_EQ(*decoded, c.expected) << c.label;
  }
}

TEST(AttributeSelectionDecode, RefusesWhatThePageNeverSends) {
  // A leading -1 is refused although -5 passes as an id above, and 9223372036854775808 is one more
  // than a signed 64-bit integer holds.
  const std::vector<std::string> texts = {
      "",
      "[[]] x",
      "[[]][]",
      "{}",
      "[1]",
      R"([[["a"]]])",
      R"([[["a",[0,null]]]])",
      R"([[["a",[-1,null,"Int"]]]])",
      R"([[["a",[0,null,"Integer"]]]])",
      R"([[["a",[0,null,{"Int":null}]]]])",
      R"([[["a",[0,[1],"Int"]]]])",
      R"([[["a",[0,[1,2],"Int"]]]])",
      R"([[["a",[0,[9223372036854775808,null],"Int"]]]])",
      R"([[[1,[0,null,"Int"]]]])",
  };
  for (const auto& text : texts) {
    auto decoded = decode_selected_attributes(text);
    ASSERT_FALSE(decoded.has_value()) << text;
    EXPECT_EQ(decoded.error().text(), "we know what we send") << text;
  }
}

}  // namespace
}  // namespace quenby::upload
