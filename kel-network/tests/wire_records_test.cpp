// Encoding of the shared geometric wire records and the readings of enumeration numbers.
#include <gtest/gtest.h>

#include <cmath>

#include "kel_feature_class.pb.h"
#include "kel_feature_description.pb.h"
#include "kel_network/enums.hpp"
#include "kel_network/reply_decoding.hpp"
#include "wire_bytes.hpp"

namespace kel_network {
namespace {

using testing::field_bytes;
using testing::field_varint;
using testing::from_hex;
using testing::to_hex;

// Checks small wire records in both directions and the mapping of raw numbers to enumeration
// variants. Encoding tests set a few fields and compare the serialized bytes with hexadecimal;
// decoding tests mostly assemble bytes with the field builders, pass them through decode_message
// into a new message and read the fields back. Failed decodings are checked by their error text or
// path. Several cases cover input a generated encoder would not normally give, such as split
// sub-messages, undeclared fields and numbers without a variant.
TEST(WireRecords, PointAtOriginIsEmptyButStaysPresentInsideAnotherRecord) {
  proto::Point origin;
  EXPECT_EQ(origin.SerializeAsString(), "");
  proto::BoundingBox box;
  // Nothing is set in the sub-message; asking for it is enough to make it present, which costs the
  // key and a length of 0.
  box.mutable_o();
  EXPECT_EQ(to_hex(box.SerializeAsString()), "0A 00");
  proto::BoundingBox decoded;
  ASSERT_TRUE(decode_message(box.SerializeAsString(), decoded));
  EXPECT_TRUE(decoded.has_o());
  EXPECT_FALSE(decoded.has_u());
}

// The generated encoder writes -0.0 (it compares bits, not values); the receiver reads a zero
// either way, so no peer can tell.
TEST(WireRecords, NegativeZeroReadsAsZeroAndNanIsWritten) {
  proto::Point point;
  point.set_x(-0.0);
  point.set_y(std::nan(""));
  proto::Point decoded;
  ASSERT_TRUE(decode_message(point.SerializeAsString(), decoded));
  // -0.0 equals 0.0 in this comparison, so the check holds whichever sign arrives. NaN equals
  // nothing, itself included, hence isnan below.
  EXPECT_EQ(decoded.x(), 0.0);
  EXPECT_TRUE(std::isnan(decoded.y()));

  proto::Point zero_only;
  zero_only.set_x(0.0);
  EXPECT_EQ(zero_only.SerializeAsString(), "");
}

TEST(WireRecords, ColorWritesOnlyItsNonZeroChannelsAlphaFirst) {
  proto::Color color;
  color.set_a(1.0f);
  color.set_r(0.5f);
  // 0D and 15 are the keys of fields 1 and 2 with four-byte values, lowest byte first: 1.0 is
  // 3F800000 and goes out as 00 00 80 3F.
  EXPECT_EQ(to_hex(color.SerializeAsString()), "0D 00 00 80 3F 15 00 00 00 3F");
}

TEST(WireRecords, NegativeGridIndexTakesTenBytes) {
  proto::GridPoint point;
  point.set_u(-1);
  // A negative number is widened to 64 bits before encoding: nine bytes carry 63 one-bits, and the
  // tenth carries the last one.
  EXPECT_EQ(to_hex(point.SerializeAsString()), "08 FF FF FF FF FF FF FF FF FF 01");
}

TEST(WireRecords, CellFaceOnTheFirstFaceWritesOnlyItsIndex) {
  proto::CellFace face;
  // UPlus is number 0, so setting it adds no bytes, and the output starts with the key of field 2.
  face.set_face_orientation(proto::UPlus);
  face.set_cell_index(7);
  EXPECT_EQ(to_hex(face.SerializeAsString()), "10 07");
}

TEST(WireRecords, SplitNodeWithoutDestinationOrFlagsWritesNeither) {
  proto::FullSplitNode node;
  node.set_vertex_index(3);
  EXPECT_EQ(to_hex(node.SerializeAsString()), "08 03");
}

TEST(WireRecords, BoundingBoxWithFixedWidthPointFailsWithItsPath) {
  // 09 is field 1 with a fixed eight-byte value. The eight bytes are there, so it is the wire type
  // that fails and not the length.
  const std::string bytes = from_hex("09 00 00 00 00 00 00 00 00");
  proto::BoundingBox box;
  auto decoded = decode_message(bytes, box);
  ASSERT_FALSE(decoded);
  EXPECT_EQ(decoded.error().text(),
            "failed to decode Protobuf message: BoundingBox.o: invalid wire type: SixtyFourBit "
            "(expected LengthDelimited)");
}

TEST(WireRecords, BoundingBoxSkipsAnUndeclaredField) {
  const std::string bytes =
      field_varint(9, 5) + field_bytes(1, from_hex("09 00 00 00 00 00 00 F0 3F"));
  proto::BoundingBox box;
  ASSERT_TRUE(decode_message(bytes, box));
  EXPECT_EQ(box.o().x(), 1.0);
  EXPECT_TRUE(box.GetReflection()->GetUnknownFields(box).empty());
}

TEST(WireRecords, TruncatedCoordinateIsABufferUnderflow) {
  proto::Point point;
  // 09 announces eight bytes and two follow.
  auto decoded = decode_message(from_hex("09 00 00"), point);
  ASSERT_FALSE(decoded);
  EXPECT_EQ(decoded.error().text(), "failed to decode Protobuf message: Point.x: buffer underflow");
}

TEST(WireEnums, NumbersThatNameNoVariantGiveNothingOrTheZeroVariant) {
  // The pairs below test the edge of a range, the last number with a variant and the one after it.
  // Right has a gap instead: 4 is Admin while 3 names nothing.
  EXPECT_EQ(geometry_type_from_i32(7), proto::Profile);
  EXPECT_EQ(geometry_type_from_i32(8), std::nullopt);
  EXPECT_EQ(property_datatype_from_i32(8), proto::VecFloat32);
  EXPECT_EQ(property_datatype_from_i32(9), std::nullopt);
  EXPECT_EQ(enum2_from_i32<proto::LinkTargetType>(1), proto::Geometry);
  EXPECT_EQ(enum2_from_i32<proto::LinkTargetType>(2), std::nullopt);
  EXPECT_EQ(enum6_from_i32<proto::FeatureClassTag>(5), proto::ShpCollection);
  EXPECT_EQ(enum6_from_i32<proto::ConstrainedInfo>(6), std::nullopt);
  EXPECT_EQ(enum3_from_i32(2), proto::LockState2);
  EXPECT_EQ(enum3_from_i32(3), std::nullopt);
  EXPECT_EQ(right_from_i32(4), proto::Admin);
  EXPECT_EQ(right_from_i32(3), std::nullopt);

  // The message keeps the raw number; the fallback to PointSet happens in the reading and does not
  // change what is stored.
  for (int stored : {8, -1}) {
    proto::FeatureClassDescription description;
    description.set_type(static_cast<proto::GeometryType>(stored));
    EXPECT_EQ(geometry_type_or_default(description), proto::PointSet);
    EXPECT_EQ(description.type(), stored);
  }
  proto::FeatureAttributeDescription attribute;
  attribute.set_type(static_cast<proto::AttributeType>(7));
  EXPECT_EQ(attribute_type_or_default(attribute), proto::Integer);
}

TEST(WireEnums, VariantTextDropsTheDisambiguatingPrefix) {
  EXPECT_EQ(enum_value_text<proto::PropertyLocation>(1), "Primitive");
  EXPECT_EQ(enum_value_text<proto::PropertyLocation>(0), "Vertex");
  EXPECT_EQ(enum_value_text<proto::GeometryType>(6), "SGrid");
  // A number without a variant is shown as its digits.
  EXPECT_EQ(enum_value_text<proto::Right>(3), "3");
}

TEST(FeatureDescriptionRecord, DecodesUnknownLockStateAndMergesRepeatedMetadata) {
  // Field 8 arrives twice and the two parts merge: feature_id 5 survives from the first, and
  // vertex_count goes from 9 to 11 because the later value wins. Lock state 3 has no variant but
  // is kept as a number, and the 2 in field 7 reads as true.
  const std::string bytes = field_varint(1, 42) + field_varint(6, 3) + field_varint(7, 2) +
                            field_bytes(8, field_varint(1, 5) + field_varint(3, 9)) +
                            field_bytes(8, field_varint(3, 11)) +
                            field_bytes(9, field_varint(12, 1) + field_varint(1, 100));
  proto::FeatureDescription description;
  ASSERT_TRUE(decode_message(bytes, description));
  EXPECT_EQ(description.id(), 42);
  EXPECT_FALSE(description.has_box());
  EXPECT_EQ(description.lock_state(), 3);
  EXPECT_EQ(enum3_from_i32(description.lock_state()), std::nullopt);
  EXPECT_TRUE(description.feature_is_linked());
  EXPECT_EQ(description.additional_metadata().feature_id(), 5);
  EXPECT_EQ(description.additional_metadata().vertex_count(), 11);
  EXPECT_EQ(description.texture_metadata().stored_file_size(), 100);
}

TEST(FeatureDescriptionRecord, WrongWireTypeOfTypeShowsTheRawFieldName) {
  proto::FeatureDescription description;
  // Field 3 is sent length-delimited to force the error. The path must spell the field r#type,
  // which differs from the accessor's name.
  auto decoded = decode_message(field_bytes(3, ""), description);
  ASSERT_FALSE(decoded);
  EXPECT_EQ(decoded.error().path.front(),
            (std::pair<std::string, std::string>{"FeatureDescription", "r#type"}));
}

TEST(FeatureClassRecords, TagsArriveSingleOrPackedInWireOrder) {
  proto::FeatureClassDescription packed;
  ASSERT_TRUE(decode_message(field_bytes(10, from_hex("01 03")), packed));
  EXPECT_EQ(packed.tags_size(), 2);
  EXPECT_EQ(packed.tags(0), proto::Segy2D);
  EXPECT_EQ(packed.tags(1), proto::TexturedGeometry);

  proto::FeatureClassDescription mixed;
  // One packed run and one single entry end up in the same list in the order they arrive. The
  // single 0 counts as an entry, since repeated fields keep zeros.
  ASSERT_TRUE(decode_message(field_bytes(10, from_hex("04")) + field_varint(10, 0), mixed));
  ASSERT_EQ(mixed.tags_size(), 2);
  EXPECT_EQ(mixed.tags(0), proto::ElevationGrid);
  EXPECT_EQ(mixed.tags(1), proto::Default);
}

TEST(FeatureClassRecords, FieldsOfTheOtherFormAreSkipped) {
  proto::SimpleFeatureClassDescription simple;
  // Field 11 is the protection flag in the full description, as the next test shows, but must not
  // set it in the simple one.
  ASSERT_TRUE(decode_message(field_varint(11, 1) + field_varint(7, 3), simple));
  EXPECT_FALSE(simple.is_protected());

  proto::FeatureClassDescription full;
  ASSERT_TRUE(decode_message(field_bytes(9, "xyz") + field_varint(1, 4), full));
  EXPECT_EQ(full.id(), 4);
}

TEST(FeatureClassRecords, ScalarsKeepTheirWidthAndOwnerMerges) {
  // The owner is split over two sub-messages; the second holds just the id and must not clear the
  // name from the first.
  const std::string owner_named = field_bytes(4, field_bytes(2, "ada"));
  const std::string owner_id = field_bytes(4, field_varint(1, 3));
  const std::string bytes =
      owner_named + owner_id + field_varint(6, 0xFFFFFFFFFFFFFFFFull) + field_varint(11, 2);
  proto::FeatureClassDescription full;
  ASSERT_TRUE(decode_message(bytes, full));
  EXPECT_EQ(full.owner().name(), "ada");
  EXPECT_EQ(full.owner().id(), 3);
  // The 64 one-bits read as -1 in this signed field, while the unsigned count below keeps them as
  // 18446744073709551615.
  EXPECT_EQ(full.coordinatesystem(), -1);
  EXPECT_TRUE(full.is_protected());

  proto::SimpleFeatureClassDescriptionWithFeatureCount entry;
  ASSERT_TRUE(decode_message(field_varint(2, 0xFFFFFFFFFFFFFFFFull), entry));
  EXPECT_EQ(entry.feature_count(), 18446744073709551615ull);
}

TEST(ElementTreeRecords, CommitUserIdTellsAbsentFromZero) {
  proto::CommitDesc without;
  ASSERT_TRUE(decode_message(field_varint(1, 1), without));
  EXPECT_FALSE(without.has_user_id());
  proto::CommitDesc zero;
  // An empty sub-message in field 4 means that a user id is present with value 0, while leaving
  // the field out means there is none.
  ASSERT_TRUE(decode_message(field_bytes(4, ""), zero));
  ASSERT_TRUE(zero.has_user_id());
  EXPECT_EQ(zero.user_id().value(), 0);
  proto::CommitDesc seventeen;
  ASSERT_TRUE(decode_message(field_bytes(4, field_varint(1, 17)), seventeen));
  EXPECT_EQ(seventeen.user_id().value(), 17);
}

TEST(ElementTreeRecords, ElementBodyMergesAndSkipsRetiredFields) {
  // The body comes in two parts: the label from the first stays, and the second adds the owner.
  // Fields 2 and 3 inside the first part must not make decoding fail.
  const std::string bytes =
      field_varint(1, 8) +
      field_bytes(2, field_bytes(1, "top") + field_varint(2, 1) + field_bytes(3, "x")) +
      field_bytes(2, field_varint(4, 6));
  proto::PirkElement element;
  ASSERT_TRUE(decode_message(bytes, element));
  EXPECT_EQ(element.id(), 8);
  EXPECT_EQ(element.body().label(), "top");
  EXPECT_EQ(element.body().owner_id(), 6);
}

TEST(ElementTreeRecords, NegativeNumbersAndUnknownTargetTypeSurvive) {
  const std::string bytes = field_varint(3, 2) + field_varint(5, 0xFFFFFFFFFFFFFFFFull) +
                            field_varint(6, 0xFFFFFFFFFFFFFFFFull);
  proto::NodeLink link;
  ASSERT_TRUE(decode_message(bytes, link));
  // Target type 2 names no variant, yet the message keeps it, so a caller can still see the number
  // when the checked reading gives nothing.
  EXPECT_EQ(link.target_type(), 2);
  EXPECT_EQ(enum2_from_i32<proto::LinkTargetType>(link.target_type()), std::nullopt);
  EXPECT_EQ(link.owner_id(), -1);
  EXPECT_EQ(link.sibling_rank(), -1);
}

}  // namespace
}  // namespace kel_network
