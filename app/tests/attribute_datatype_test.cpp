// The attribute data type's JSON forms.
#include "quenby/attribute_datatype.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace quenby {
namespace {

using nlohmann::json;

// Checks the attribute data type's conversion to and from JSON. Writing gives the name as a
// string; reading takes that string, or an object whose single member has the name as its key and
// null as its value. For other forms attribute_datatype_from_json returns an error text, while the
// JSON library's own get throws.
TEST(AttributeDatatype, EveryValueReadsBackAsItself) {
  for (const auto datatype :
       {AttributeDatatype::Int, AttributeDatatype::Float, AttributeDatatype::Bool,
        AttributeDatatype::String, AttributeDatatype::Color, AttributeDatatype::Constrained}) {
    const json written = datatype;
    EXPECT_EQ(written, json(std::string(attribute_datatype_name(datatype))));
    EXPECT_EQ(attribute_datatype_from_json(json::parse(written.dump())).value(), datatype);
  }
  // Fixes the number as well as the name: an enumerator inserted ahead of this one would normally
  // shift it and fail here.
  EXPECT_EQ(static_cast<int>(AttributeDatatype::Constrained), 5);
}

TEST(AttributeDatatype, ReadsNameOrSingleMemberObjectWithNull) {
  EXPECT_EQ(attribute_datatype_from_json(json::parse(R"("Float")")).value(),
            AttributeDatatype::Float);
  EXPECT_EQ(attribute_datatype_from_json(json::parse(R"( { "Float" : null } )")).value(),
            AttributeDatatype::Float);
  EXPECT_EQ(json::parse(R"({"Color":null})").get<AttributeDatatype>(), AttributeDatatype::Color);
}

TEST(AttributeDatatype, OtherFormsAreRefusedWithTheReadersText) {
  // Names are case-sensitive, and an unknown key in an object gets the same text as an unknown
  // string. Two members are refused for their count, although both names are known.
  const std::pair<const char*, const char*> cases[] = {
      {R"("float")",
       "unknown variant `float`, expected one of `Int`, `Float`, `Bool`, `String`, `Color`, "
       "`Constrained`"},
      {R"({"Colour":null})",
       "unknown variant `Colour`, expected one of `Int`, `Float`, `Bool`, `String`, `Color`, "
       "`Constrained`"},
      {"1", "invalid type: integer `1`, expected string or map"},
      {R"({"Int":null,"Float":null})", "invalid value: map, expected map with a single key"},
      {R"({"Int":0})", "invalid type: integer `0`, expected unit"},
  };
  for (const auto& [text, error] : cases) {
    SCOPED_TRACE(text);
    const auto read = attribute_datatype_from_json(json::parse(text));
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error(), error);
  }
  EXPECT_THROW(json::parse(R"("float")").get<AttributeDatatype>(), std::invalid_argument);
}

}  // namespace
}  // namespace quenby
