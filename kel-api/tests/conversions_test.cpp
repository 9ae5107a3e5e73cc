// Wire records into client records and back, without a server.
#include "kel_api/conversions.hpp"

#include <gtest/gtest.h>

#include "kel_api/client_helper.hpp"
#include "kel_replies.pb.h"
#include "kel_upload_stream.pb.h"
#include "kel_user.pb.h"

namespace kel3_api {
namespace {

// Feeds hand-built protobuf messages and client structs to the converters and compares single
// fields or the exact error text, so the wording of errors is pinned here too. text_of folds a
// result into one string, "<ok>" for a value and the error's text otherwise, so that one
// comparison covers both the failure and its reason. Several tests change one message step by
// step, which makes each expectation depend on the fields set before it. The last two tests hand
// reply envelopes to check_response, which yields the inner response or an error.
std::string text_of(const auto& result) {
  return result ? "<ok>" : result.error().text();
}

TEST(Conversions, UserRightsBecomeOneFlag) {
  // Wire values 0, 1, 2 and 4 must come out as 1, 2, 4 and 8, so a plain cast between the two
  // enums would be wrong. 3 (1 | 2), 5 (1 | 4) and -1 are refused, not split into several flags.
  const std::pair<int, std::string> cases[] = {
      {0, "1"},          {1, "2"},          {2, "4"},          {4, "8"},
      {3, "Bad value."}, {5, "Bad value."}, {-1, "Bad value."}};
  for (const auto& [right, expected] : cases) {
    schema::User user;
    user.set_id(3);
    user.set_name("ada");
    user.set_right(static_cast<proto::Right>(right));
    const auto record = user_from_proto(user);
    EXPECT_EQ(record ? std::to_string(static_cast<int>(record->rights)) : record.error().text(),
              expected)
        << right;
  }
}

TEST(Conversions, AttributeTypesDefaultToIntAndKeepConstrainedDataOnlyForConstrained) {
  proto::FeatureAttributeDescription odd;
  // Type 9 is expected to come out as Int, where an unexpected user right is an error.
  odd.set_type(static_cast<proto::AttributeType>(9));
  EXPECT_EQ(attribute_description_from_proto(odd)->datatype, AttributeDatatype::Int);

  proto::FeatureAttributeDescription bare_constrained;
  bare_constrained.set_type(proto::Constrained);
  const auto bare = attribute_description_from_proto(bare_constrained);
  EXPECT_EQ(bare->datatype, AttributeDatatype::Constrained);
  // Reading tolerates a constrained attribute without its data and leaves the optional empty;
  // writing one is an error, as the NewAttributes test shows.
  EXPECT_FALSE(bare->constrained);

  proto::FeatureAttributeDescription text;
  text.set_type(proto::Text);
  // The mutable_ calls make the sub-message present, so the empty result below shows that the
  // converter drops it because of the Text type.
  text.mutable_constrained_data()->mutable_table()->set_table_name("t");
  EXPECT_FALSE(attribute_description_from_proto(text)->constrained);

  proto::FeatureAttributeDescription constrained;
  constrained.set_type(proto::Constrained);
  auto& table = *constrained.mutable_constrained_data()->mutable_table();
  table.set_table_name("colours");
  table.set_key_datatype(static_cast<proto::AttributeType>(42));
  // `field` refers into the message, so the later set_info changes `constrained` itself.
  auto& field = *constrained.mutable_constrained_data()->add_fields();
  field.set_column_name("hex");
  field.set_datatype(proto::Text);
  field.set_info(proto::ColorHex);
  const auto record = attribute_description_from_proto(constrained);
  ASSERT_TRUE(record && record->constrained);
  EXPECT_EQ(record->constrained->key_datatype, AttributeDatatype::Int);
  EXPECT_EQ(record->constrained->fields.at(0).info, AttributeDatatype::Constrained);

  // Unlike the datatypes, which fall back to Int, an info of 6 fails the whole description.
  field.set_info(static_cast<proto::ConstrainedInfo>(6));
  EXPECT_EQ(text_of(attribute_description_from_proto(constrained)), "Bad value.");
  // The field still carries the bad info 6, yet the error names the table: the table is checked
  // before the fields.
  constrained.mutable_constrained_data()->clear_table();
  EXPECT_EQ(text_of(attribute_description_from_proto(constrained)), "Field `table` must be Some.");
}

TEST(Conversions, FeatureClassesNeedOwnerSrsAndValidTags) {
  proto::SimpleFeatureClassDescription description;
  description.set_type(proto::Profile);
  EXPECT_EQ(text_of(feature_class_from_proto(description)), "owner field is set");
  // The owner now exists but its right is bad. This is reported although the srs is missing too,
  // so the owner is converted before the srs is looked at.
  description.mutable_owner()->set_right(static_cast<proto::Right>(3));
  EXPECT_EQ(text_of(feature_class_from_proto(description)), "Bad value.");
  description.mutable_owner()->set_right(proto::Admin);
  EXPECT_EQ(text_of(feature_class_from_proto(description)), "srs field is set");
  description.mutable_srs()->set_id(4326);
  const auto record = feature_class_from_proto(description);
  ASSERT_TRUE(record);
  EXPECT_TRUE(record->tags.empty());
  EXPECT_EQ(record->geometry_type, GeometryType::Profile);
  // Tag 0 has an error text of its own, distinct from the one for tag 6 below.
  description.add_tags(static_cast<proto::FeatureClassTag>(0));
  EXPECT_EQ(text_of(feature_class_from_proto(description)), "Tag Default has been deprecated");
  // set_tags overwrites the element at index 0; a further add_tags would leave tag 0 in front and
  // its error would come first.
  description.set_tags(0, static_cast<proto::FeatureClassTag>(6));
  EXPECT_EQ(text_of(feature_class_from_proto(description)), "Invalid number");
  // Tag 6 is still in the list, so "Bad value." shows that the geometry type is converted before
  // the tags.
  description.set_type(static_cast<proto::GeometryType>(8));
  EXPECT_EQ(text_of(feature_class_from_proto(description)), "Bad value.");
  EXPECT_EQ(text_of(feature_class_with_count_from_proto({})),
            "feature_class_description field is set");
}

TEST(Conversions, PropertyTypesMapByMember) {
  // 6 and 7 are compared with client members by name, 8 and 0 by the number of the resulting
  // member, and 9 has to be refused.
  const std::pair<int, std::string> cases[] = {
      {6, "VecFloat64"}, {7, "VecBool"}, {8, "8"}, {0, "0"}, {9, "Bad value."}};
  for (const auto& [wire, expected] : cases) {
    proto::FeatureClassDescription description;
    // Calling the mutable_ accessors is enough to make owner and srs present with default values.
    // The default right 0 is a valid one, so only the property type decides the outcome.
    description.mutable_owner();
    description.mutable_srs();
    description.add_feature_property_descriptions()->set_type(
        static_cast<proto::PropertyDatatype>(wire));
    const auto details = feature_class_description_from_proto(description);
    std::string shown;
    if (!details) {
      shown = details.error().text();
    } else if (details->properties.at(0).datatype == PropertyDatatype::VecFloat64) {
      shown = "VecFloat64";
    } else if (details->properties.at(0).datatype == PropertyDatatype::VecBool) {
      shown = "VecBool";
    } else {
      shown = std::to_string(static_cast<int>(details->properties.at(0).datatype));
    }
    EXPECT_EQ(shown, expected) << wire;
  }
}

TEST(Conversions, FeatureDescriptionsNeedTheirWholeBox) {
  proto::FeatureDescription description;
  EXPECT_EQ(text_of(feature_description_from_proto(description)), "bbox field is set");
  auto& box = *description.mutable_box();
  // mutable_box made the box present but empty, so the complaint moves from the box to its first
  // vector.
  EXPECT_EQ(text_of(feature_description_from_proto(description)), "o field is set");
  // Setting one coordinate creates the vector and leaves the other two at 0, hence {1, 0, 0} for
  // `o` in the expected box.
  box.mutable_o()->set_x(1);
  box.mutable_u()->set_x(2);
  box.mutable_v()->set_y(3);
  EXPECT_EQ(text_of(feature_description_from_proto(description)), "w field is set");
  box.mutable_w()->set_z(4);
  description.set_lock_state(static_cast<proto::LockState>(3));
  EXPECT_EQ(text_of(feature_description_from_proto(description)), "Bad value.");
  description.set_lock_state(proto::LockState2);
  description.mutable_texture_metadata()->set_original_file_name("a.ts");
  const auto record = feature_description_from_proto(description);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->bbox, (kel_geometry::BoundingBox{{1, 0, 0}, {2, 0, 0}, {0, 3, 0}, {0, 0, 4}}));
  EXPECT_EQ(record->lock_state, LockState::State2);
  EXPECT_FALSE(record->additional_metadata);
  EXPECT_EQ(record->texture_metadata->original_file_name, "a.ts");
}

TEST(Conversions, EpsgCodesAreUnsigned32BitDecimalNumbers) {
  // One leading plus is accepted, and 4294967295 is 2^32 - 1, the largest code that fits.
  for (const std::string text : {"4326", "+4326", "4294967295"}) {
    const auto request = srs_to_proto(srs_choice::Epsg{text});
    ASSERT_TRUE(request) << text;
    EXPECT_EQ(request->params().epsg().code(), std::stoul(text)) << text;
  }
  // 4294967296 is one above the 32-bit range, and "" and "+" have no digits. std::stoul alone
  // would take " 4326", "-4326" and "4326a", so the converter has to be stricter than that.
  for (const std::string text : {" 4326", "-4326", "4326a", "", "+", "4294967296", "++1"}) {
    EXPECT_EQ(text_of(srs_to_proto(srs_choice::Epsg{text})), "Passed EPSG code, but no code number")
        << text;
  }
}

TEST(Conversions, SrsChoicesBecomeTheirRequestForm) {
  // 0 is also the protobuf default, so has_srs_id proves that the choice itself is recorded, not
  // merely its value.
  const auto by_id = srs_to_proto(srs_choice::Id{0});
  ASSERT_TRUE(by_id);
  EXPECT_TRUE(by_id->has_srs_id());
  EXPECT_EQ(srs_to_proto(srs_choice::Wkt{"W"})->params().wkt().format(), "W");
  EXPECT_EQ(srs_to_proto(srs_choice::EsriWkt{"E"})->params().esri().format(), "E");
  EXPECT_EQ(srs_to_proto(srs_choice::Proj4{"P"})->params().proj4().format(), "P");
}

TEST(Conversions, NewAttributesCarryConstrainedDataOnlyForConstrained) {
  NewAttribute attribute{"Colour", std::string("Horizon"), AttributeDatatype::Constrained, {}};
  EXPECT_EQ(text_of(attribute_description_to_proto(attribute)),
            "Attribute datatype is Constrained but no constrained data set");
  attribute.constrained = NewConstrainedData{
      "colours", "public", 3, AttributeDatatype::String, {{"hex", AttributeDatatype::String}}};
  const auto message = attribute_description_to_proto(attribute);
  ASSERT_TRUE(message);
  EXPECT_EQ(message->sub_feature_kind(), "Horizon");
  EXPECT_EQ(message->constrained_data().table().database_id(), 3);
  // NewConstrainedData is given no key column name here, and the request carries an empty one.
  EXPECT_EQ(message->constrained_data().table().key_column_name(), "");
  EXPECT_EQ(message->constrained_data().fields(0).column_name(), "hex");
  // Only the datatype changes; the constrained data is still in the struct and must be left out of
  // the message.
  attribute.datatype = AttributeDatatype::Float;
  EXPECT_FALSE(attribute_description_to_proto(attribute)->has_constrained_data());
}

TEST(Conversions, AttributeValuesNameTheirDatatype) {
  EXPECT_EQ(*attribute_value_datatype(std::int64_t{1}), AttributeDatatype::Int);
  EXPECT_EQ(*attribute_value_datatype(2.5), AttributeDatatype::Float);
  EXPECT_EQ(*attribute_value_datatype(std::string("x")), AttributeDatatype::String);
  EXPECT_EQ(*attribute_value_datatype(true), AttributeDatatype::Bool);
  EXPECT_EQ(*attribute_value_datatype(kel_geometry::Color{}), AttributeDatatype::Color);
  // A value that is not set has no datatype to name, so this case yields an error, not a default.
  EXPECT_EQ(text_of(attribute_value_datatype(kel_geometry::AttributeNotSet{})),
            "how would we handle this");
}

TEST(CheckResponse, AnEnvelopeWithNeitherNamesTheReplyType) {
  EXPECT_EQ(text_of(client_helper::check_response(proto::CreateCommitResponse())),
            "Neither error nor resonse found for proto::CreateCommitResponse");
  EXPECT_EQ(text_of(client_helper::check_response(schema::GetUserByNameResponse())),
            "Neither error nor resonse found for schema::GetUserByNameResponse");
  proto::ListSrsResponse empty_list;
  // An empty response still counts as present, so a list without entries is a success and not the
  // "neither" error.
  empty_list.mutable_response();
  EXPECT_TRUE(client_helper::check_response(empty_list)->srs_list().empty());
}

TEST(CheckResponse, AServerErrorWithoutKindReadsNone) {
  proto::CreateCommitResponse reply;
  // The kind is left unset, and the text then starts with "None" in its place.
  reply.mutable_error()->set_message("no commits today");
  const auto checked = client_helper::check_response(reply);
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().text(), "None: no commits today");
  EXPECT_TRUE(debug_text(checked.error()).starts_with("KelProtoError(Error { message: "));
}

}  // namespace
}  // namespace kel3_api
