// Relationship identifiers.
#include "kel_parsers/resqml/relationship_id.hpp"

#include <gtest/gtest.h>

namespace kel_parsers::resqml {
namespace {

constexpr std::string_view kUuidText = "9dbb0f5a-c91d-11eb-9293-80e650222718";

// The form with an underscore stays distinct from the plain one, while braces are dropped and give
// the same value as the bare text. The uuid can be asked for in either form.
TEST(RelationshipId, UuidFormsCarryTheUuid) {
  const auto uuid = *parse_uuid(kUuidText);
  EXPECT_EQ(*parse_relationship_id("_" + std::string(kUuidText)),
            RelationshipId{RelationshipId::PrefixedUuid{uuid}});
  EXPECT_EQ(*parse_relationship_id(kUuidText), RelationshipId{RelationshipId::PlainUuid{uuid}});
  EXPECT_EQ(*parse_relationship_id("{" + std::string(kUuidText) + "}"),
            RelationshipId{RelationshipId::PlainUuid{uuid}});
  EXPECT_EQ(parse_relationship_id("_" + std::string(kUuidText))->uuid(), uuid);
}

TEST(RelationshipId, Hdf5FileIsExactAndCarriesNoUuid) {
  const auto id = parse_relationship_id("Hdf5File");
  ASSERT_TRUE(id);
  EXPECT_EQ(*id, RelationshipId{RelationshipId::Hdf5File{}});
  EXPECT_EQ(id->uuid(), std::nullopt);
}

TEST(RelationshipId, OtherPackageIdentifiersAreKeptAsWritten) {
  // Near misses of the known forms: hdf5file differs in case, _Hdf5File has an underscore that is
  // only meaningful before a uuid, and with two underscores the text after the first is no uuid.
  const std::string texts[] = {"CoreProperties", "rId1", "hdf5file", "_Hdf5File",
                               "__" + std::string(kUuidText)};
  for (const auto& text : texts) {
    const auto id = parse_relationship_id(text);
    ASSERT_TRUE(id) << text;
    EXPECT_EQ(*id, RelationshipId{RelationshipId::Other{text}});
    EXPECT_EQ(id->uuid(), std::nullopt);
  }
}

// Empty text is the exception to keeping unknown identifiers as written: it fails, and the message
// is that of the uuid parser.
TEST(RelationshipId, AnEmptyIdentifierFailsWithTheUuidReasonAlone) {
  EXPECT_EQ(parse_relationship_id("").error().message,
            "invalid length: expected length 32 for simple format, found 0");
}

}  // namespace
}  // namespace kel_parsers::resqml
