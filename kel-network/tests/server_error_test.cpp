// The server's error record: every kind with its number and names, decoding merges, and the
// display forms users read.
#include "kel_network/server_error.hpp"

#include <gtest/gtest.h>

#include "kel_network/debug_form.hpp"
#include "kel_network/reply_decoding.hpp"
#include "kel_replies.pb.h"
#include "wire_bytes.hpp"

namespace kel_network {
namespace {

using testing::field_bytes;
using testing::field_varint;

// One expected entry of the error's kind oneof: tag is the field number on the wire, member the
// name shown outside the parentheses, detail the name of the message type that the member holds.
struct KindRow {
  int tag;
  const char* member;
  const char* detail;
  const char* detail_field;  // empty when the detail message has none
};

// The test below requires as many rows as the oneof has fields, so a kind added to the schema
// needs a row here too. There are 53: numbers 2 to 36 and 38 to 55, with 37 left out. Keep member
// and detail as separate spellings, since they differ in rows 10, 21 and 23 and both reach the
// displayed text.
constexpr KindRow kKinds[] = {
    {2, "Internal", "Internal", ""},
    {3, "UserNotFound", "UserNotFound", ""},
    {4, "InvalidLogin", "InvalidLogin", ""},
    {5, "AccessDenied", "AccessDenied", ""},
    {6, "GeometryNotFound", "GeometryNotFound", ""},
    {7, "GeometryVersionNotFound", "GeometryVersionNotFound", "version_id"},
    {8, "FeatureClassNotFound", "FeatureClassNotFound", ""},
    {9, "FeatureAttributeAliasNotFound", "FeatureAttributeAliasNotFound", ""},
    {10, "FeatureProtpertyAliasNotFound", "FeaturePropertyAliasNotFound", ""},
    {11, "SrsNotFound", "SrsNotFound", ""},
    {12, "CoordinatesystemNotFound", "CoordinatesystemNotFound", ""},
    {13, "LevelOfDetailNotFound", "LevelOfDetailNotFound", ""},
    {14, "PropertyNotFound", "PropertyNotFound", ""},
    {15, "InvalidUuid", "InvalidUuid", ""},
    {16, "LockNotFound", "LockNotFound", ""},
    {17, "AreaLocked", "AreaLocked", ""},
    {18, "PropertyMissmatch", "PropertyMissmatch", ""},
    {19, "AttributeNotFound", "AttributeNotFound", ""},
    {20, "GroupNotFound", "GroupNotFound", ""},
    {21, "DynamicColorScaleNotFound", "DynamicColorscaleNotFound", ""},
    {22, "ColormapNotFound", "ColormapNotFound", ""},
    {23, "UnknownSrsFromat", "UnknownSrsFormat", ""},
    {24, "NodeLinkNotFound", "NodeLinkNotFound", ""},
    {25, "ElementNotFound", "ElementNotFound", ""},
    {26, "ElementPropertyNotFound", "ElementPropertyNotFound", ""},
    {27, "ElementNameNotUnique", "ElementNameNotUnique", ""},
    {28, "NoSelectorGiven", "NoSelectorGiven", ""},
    {29, "InvalidScaleType", "InvalidScaleType", ""},
    {30, "FeatureReferencedInPirk", "FeatureReferencedInPirk", "node_links"},
    {31, "ElementReferencedInPirk", "ElementReferencedInPirk", "node_links"},
    {32, "LinkHasChildLinks", "LinkHasChildLinks", "child_links"},
    {33, "FeatureClassNotEmpty", "FeatureClassNotEmpty", ""},
    {34, "ColumnNotFound", "ColumnNotFound", ""},
    {35, "ConstrainedAttributeNotFound", "ConstrainedAttributeNotFound", ""},
    {36, "CannotLockSubgeometry", "CannotLockSubgeometry", ""},
    {38, "CommitNotFound", "CommitNotFound", ""},
    {39, "SafeAreaWidthMissingBox", "SafeAreaWidthMissingBox", ""},
    {40, "InvalidSafeAreaWidth", "InvalidSafeAreaWidth", ""},
    {41, "IncompatibleZAxis", "IncompatibleZAxis", ""},
    {42, "FeatureLockedInFeatureClass", "FeatureLockedInFeatureClass", ""},
    {43, "SameSrsGiven", "SameSrsGiven", ""},
    {44, "GeometryNotInsideQueryBoundingBox", "GeometryNotInsideQueryBoundingBox", "id"},
    {45, "GeometryNotContainedInSelectedArea", "GeometryNotContainedInSelectedArea", "id"},
    {46, "SafeAreaPointMissing", "SafeAreaPointMissing", "points"},
    {47, "SafeAreaPointAdded", "SafeAreaPointAdded", "point"},
    {48, "SafeAreaPrimitiveMissing", "SafeAreaPrimitiveMissing", ""},
    {49, "SafeAreaPrimitiveAdded", "SafeAreaPrimitiveAdded", ""},
    {50, "SafeAreaPartMissing", "SafeAreaPartMissing", "bbox"},
    {51, "AreaAlreadyLocked", "AreaAlreadyLocked", "feature_name"},
    {52, "GeometryFullyLocked", "GeometryFullyLocked", "feature_name"},
    {53, "CannotLockGeometryFully", "CannotLockGeometryFully", "feature_name"},
    {54, "GeometryHasNoVersion", "GeometryHasNoVersion", "geometry_id"},
    {55, "ColorSchemeNotFound", "ColorSchemeNotFound", ""},
};

// Uses EXPECT rather than ASSERT because a function that returns a value cannot contain a fatal
// assertion. A failed decode is therefore recorded and the caller goes on with whatever error
// holds by then.
proto::Error decode_error(const std::string& bytes) {
  proto::Error error;
  auto decoded = decode_message(bytes, error);
  EXPECT_TRUE(decoded) << decoded.error().text();
  return error;
}

// Checks the table against the schema's descriptor first, then decodes an empty detail for the
// same tag, so that numbers, names and display form are tied together row by row.
TEST(ServerErrorKinds, EveryKindHasItsNumberNamesAndDetailField) {
  const auto* kind = proto::Error::descriptor()->FindOneofByName("kind");
  ASSERT_NE(kind, nullptr);
  // Equal counts catch a schema field that has no row; the loop alone would only notice rows that
  // have no field.
  ASSERT_EQ(kind->field_count(), static_cast<int>(std::size(kKinds)));
  for (const KindRow& row : kKinds) {
    SCOPED_TRACE(row.member);
    // A missing number ends the whole test here, because the checks after it dereference field.
    const auto* field = proto::Error::descriptor()->FindFieldByNumber(row.tag);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->containing_oneof(), kind);
    // The schema's own field name passes through member_name first, so the row holds the spelling
    // that users see.
    EXPECT_EQ(member_name(field->name()), row.member);
    EXPECT_EQ(field->message_type()->name(), row.detail);
    const std::string detail_field = row.detail_field;
    // Details come in two shapes: no fields at all, or exactly one field with number 1. The count
    // is asserted before field(0) is read, since that index needs at least one field.
    if (detail_field.empty()) {
      EXPECT_EQ(field->message_type()->field_count(), 0);
    } else {
      ASSERT_EQ(field->message_type()->field_count(), 1);
      EXPECT_EQ(field->message_type()->field(0)->name(), detail_field);
      EXPECT_EQ(field->message_type()->field(0)->number(), 1);
    }
    // An empty detail shows every field at its default.
    const proto::Error error = decode_error(field_bytes(row.tag, ""));
    // Dereferencing needs a kind to be set. A zero-length payload is enough for that: the member's
    // key on the wire selects it in the oneof even when no content follows.
    const std::string form = *fmt_error_kind(error);
    // Compares just the start, because a detail with a field goes on with its braces. Tag 7 has to
    // begin with "GeometryVersionNotFound(GeometryVersionNotFound", whatever follows.
    EXPECT_TRUE(form.starts_with(std::string(row.member) + "(" + row.detail)) << form;
  }
}

// The title becomes part of the generated test name, so it must be unique and made of letters and
// digits. The payload is a std::string because encoded messages may contain zero bytes.
struct DisplayCase {
  const char* title;
  std::string bytes;
  std::string kind_form;
};

class ServerErrorDisplay : public ::testing::TestWithParam<DisplayCase> {};

// error_kind_text gives the complete optional form, "None" or "Some(...)", whereas fmt_error_kind
// in the test above starts directly with the member name.
TEST_P(ServerErrorDisplay, ShowsTheKindsDebugForm) {
  const proto::Error error = decode_error(GetParam().bytes);
  EXPECT_EQ(error_kind_text(error), GetParam().kind_form);
}

// Writes fields 1 to 5 as 5, 9, 1, 2 and 1. The ChildLinks case reads them back as id 5, ref_id 9,
// target_type Geometry, parent_id 2 and owner_id 1; sibling_rank is not sent and so shows 0.
std::string node_link() {
  return field_varint(1, 5) + field_varint(2, 9) + field_varint(3, 1) + field_varint(4, 2) +
         field_varint(5, 1);
}

// Keys 09, 11 and 19 are fields 1, 2 and 3 with a 64-bit payload. The doubles are little-endian,
// so 00 .. F0 3F is 1.0, 00 .. 00 40 is 2.0 and 00 .. E0 3F is 0.5.
std::string point_1_2_half() {
  return testing::from_hex(
      "09 00 00 00 00 00 00 F0 3F 11 00 00 00 00 00 00 00 40 19 00 00 00 00 "
      "00 00 E0 3F");
}

// The later cases pin protobuf's merge rules. A different oneof member replaces the earlier one,
// whichever number is higher: 4 then 7 shows version_id 3, 7 then 4 shows InvalidLogin. The same
// member sent twice is merged instead: node_links append, a second feature_name overwrites the
// first, and an empty second detail leaves version_id at 9. Unknown fields are skipped, both
// beside the kinds (56) and inside a detail without fields. An all-ones 64-bit varint reads as -1,
// because version_id is signed.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ServerErrorDisplay,
    ::testing::Values(
        DisplayCase{"NoKind", field_bytes(1, "x"), "None"},
        DisplayCase{"AccessDenied", field_bytes(5, ""), "Some(AccessDenied(AccessDenied))"},
        DisplayCase{"MisspelledMember", field_bytes(10, ""),
                    "Some(FeatureProtpertyAliasNotFound(FeaturePropertyAliasNotFound))"},
        DisplayCase{"BothNamesShow", field_bytes(23, ""),
                    "Some(UnknownSrsFromat(UnknownSrsFormat))"},
        DisplayCase{"ColorScale", field_bytes(21, ""),
                    "Some(DynamicColorScaleNotFound(DynamicColorscaleNotFound))"},
        DisplayCase{"VersionId", field_bytes(7, field_varint(1, 17)),
                    "Some(GeometryVersionNotFound(GeometryVersionNotFound { version_id: 17 }))"},
        DisplayCase{"NegativeVersionId", field_bytes(7, field_varint(1, 0xFFFFFFFFFFFFFFFFull)),
                    "Some(GeometryVersionNotFound(GeometryVersionNotFound { version_id: -1 }))"},
        DisplayCase{"PointAdded", field_bytes(47, field_bytes(1, point_1_2_half())),
                    "Some(SafeAreaPointAdded(SafeAreaPointAdded { point: Some(Point { x: 1.0, "
                    "y: 2.0, z: 0.5 }) }))"},
        DisplayCase{"PointAddedWithoutPoint", field_bytes(47, ""),
                    "Some(SafeAreaPointAdded(SafeAreaPointAdded { point: None }))"},
        DisplayCase{"NoPointsMissing", field_bytes(46, ""),
                    "Some(SafeAreaPointMissing(SafeAreaPointMissing { points: [] }))"},
        DisplayCase{"ChildLinks", field_bytes(32, field_bytes(1, node_link())),
                    "Some(LinkHasChildLinks(LinkHasChildLinks { child_links: [NodeLink { id: 5, "
                    "ref_id: 9, target_type: Geometry, parent_id: 2, owner_id: 1, sibling_rank: "
                    "0 }] }))"},
        DisplayCase{"PartialBox", field_bytes(50, field_bytes(1, field_bytes(1, ""))),
                    "Some(SafeAreaPartMissing(SafeAreaPartMissing { bbox: Some(BoundingBox { o: "
                    "Some(Point { x: 0.0, y: 0.0, z: 0.0 }), u: None, v: None, w: None }) }))"},
        DisplayCase{"NoBox", field_bytes(50, ""),
                    "Some(SafeAreaPartMissing(SafeAreaPartMissing { bbox: None }))"},
        DisplayCase{"EmptyFeatureName", field_bytes(51, ""),
                    "Some(AreaAlreadyLocked(AreaAlreadyLocked { feature_name: \"\" }))"},
        DisplayCase{"DefaultGeometryId", field_bytes(54, ""),
                    "Some(GeometryHasNoVersion(GeometryHasNoVersion { geometry_id: 0 }))"},
        DisplayCase{"UnknownKindIsSkipped", field_bytes(56, "abc") + field_bytes(1, "m"), "None"},
        DisplayCase{"LastWellFormedMemberWins",
                    field_bytes(4, "") + field_bytes(7, field_varint(1, 3)),
                    "Some(GeometryVersionNotFound(GeometryVersionNotFound { version_id: 3 }))"},
        DisplayCase{"ReverseOrder", field_bytes(7, field_varint(1, 3)) + field_bytes(4, ""),
                    "Some(InvalidLogin(InvalidLogin))"},
        DisplayCase{"LinksAppend",
                    field_bytes(30, field_bytes(1, field_varint(1, 1))) +
                        field_bytes(30, field_bytes(1, field_varint(1, 2))),
                    "Some(FeatureReferencedInPirk(FeatureReferencedInPirk { node_links: "
                    "[NodeLink { id: 1, ref_id: 0, target_type: Element, parent_id: 0, owner_id: "
                    "0, sibling_rank: 0 }, NodeLink { id: 2, ref_id: 0, target_type: Element, "
                    "parent_id: 0, owner_id: 0, sibling_rank: 0 }] }))"},
        DisplayCase{"SecondNameWins",
                    field_bytes(51, field_bytes(1, "a")) + field_bytes(51, field_bytes(1, "b")),
                    "Some(AreaAlreadyLocked(AreaAlreadyLocked { feature_name: \"b\" }))"},
        DisplayCase{"EmptyDetailKeepsValue",
                    field_bytes(7, field_varint(1, 9)) + field_bytes(7, ""),
                    "Some(GeometryVersionNotFound(GeometryVersionNotFound { version_id: 9 }))"},
        DisplayCase{"EmptyDetailIgnoresContent",
                    field_bytes(2, field_varint(1, 5) + field_bytes(3, "q")),
                    "Some(Internal(Internal))"}),
    [](const auto& info) { return std::string(info.param.title); });

// Covers two renderings of one record: server_error_text joins kind and message with a colon,
// fmt_error gives the debug form of the whole error.
TEST(ServerErrorText, ReadsKindColonMessage) {
  const proto::Error denied = decode_error(field_bytes(5, "") + field_bytes(1, "Wrong project"));
  EXPECT_EQ(server_error_text(denied), "Some(AccessDenied(AccessDenied)): Wrong project");
  // The same two fields in the opposite order must read the same, since protobuf does not fix the
  // order in which fields arrive.
  const proto::Error message_first =
      decode_error(field_bytes(1, "Wrong project") + field_bytes(5, ""));
  EXPECT_EQ(server_error_text(message_first), server_error_text(denied));
  // Without a kind the text still begins with "None", so the message never stands alone.
  const proto::Error plain = decode_error(field_bytes(1, "boom"));
  EXPECT_EQ(server_error_text(plain), "None: boom");
  EXPECT_EQ(fmt_error(plain), "Error { message: \"boom\", kind: None }");
  EXPECT_EQ(fmt_error(proto::Error{}), "Error { message: \"\", kind: None }");
}

// The error sits in field 2 of a list reply here, so damage deep inside it has to fail the
// decoding of the whole reply instead of leaving a half-filled error.
TEST(ServerErrorDecoding, BrokenKindsAndMessagesFailTheReply) {
  // Field 5 is a kind that must be length-delimited, but it arrives as a varint. The number is
  // known, so this is an error and not an unknown field to skip.
  auto as_varint = decode_reply<proto::ListSrsResponse>(field_bytes(2, field_varint(5, 0)));
  ASSERT_FALSE(as_varint);
  EXPECT_EQ(as_varint.error().text(),
            "failed to decode Protobuf message: Error.kind: ListSrsResponse.result: invalid wire "
            "type: Varint (expected LengthDelimited)");
  // The byte FF can never occur in UTF-8. The reported path runs from the innermost field
  // outwards: feature_name, then Error.kind, then the reply's result.
  auto bad_name =
      decode_reply<proto::ListSrsResponse>(field_bytes(2, field_bytes(51, field_bytes(1, "\xFF"))));
  ASSERT_FALSE(bad_name);
  EXPECT_EQ(bad_name.error().text(),
            "failed to decode Protobuf message: AreaAlreadyLocked.feature_name: Error.kind: "
            "ListSrsResponse.result: invalid string value: data is not UTF-8 encoded");
  // The plain message field gets the same UTF-8 check as a string inside a detail.
  auto bad_message = decode_reply<proto::ListSrsResponse>(field_bytes(2, field_bytes(1, "\xFF")));
  ASSERT_FALSE(bad_message);
  // The path is kept as pairs of message and field name with the innermost first, so front() names
  // the field that broke.
  EXPECT_EQ(bad_message.error().path.front(),
            (std::pair<std::string, std::string>{"Error", "message"}));
}

}  // namespace
}  // namespace kel_network
