// Reply envelopes: decoding of all twelve replies, their failure paths, and telling a server
// error from a success.
#include "kel_network/reply_decoding.hpp"

#include <gtest/gtest.h>

#include "kel_network/reply_envelope.hpp"
#include "kel_replies.pb.h"
#include "kel_user.pb.h"
#include "wire_bytes.hpp"

namespace kel_network {
namespace {

using testing::field_bytes;
using testing::field_varint;
using testing::from_hex;

// The primary template has no definition, so a reply type that is tested without a case of its own
// fails to compile instead of running with made-up values.
template <class Reply>
struct ReplyCase;

// Records two facts for a reply type: the qualified name expected in the text for an empty reply,
// and a field number that its inner response message does not declare.
#define KEL_REPLY_CASE(Type, QualifiedName, UnknownResponseTag) \
  template <>                                                   \
  struct ReplyCase<Type> {                                      \
    static constexpr const char* name = QualifiedName;          \
    static constexpr unsigned unknown_tag = UnknownResponseTag; \
  };

// The second number must stay undeclared in the response. It is 2 for most replies but 3 for
// GetVersionResponse, whose response uses field 2 for semver. If a response gains a field with the
// number given here, pick another one.
KEL_REPLY_CASE(proto::CreateCommitResponse, "proto::CreateCommitResponse", 2)
KEL_REPLY_CASE(proto::AddFeatureAttributeResponse, "proto::AddFeatureAttributeResponse", 2)
KEL_REPLY_CASE(proto::CreateLinkAdjacencyResponse, "proto::CreateLinkAdjacencyResponse", 2)
KEL_REPLY_CASE(proto::GetFeatureClassDescriptionResponse,
               "proto::GetFeatureClassDescriptionResponse", 2)
KEL_REPLY_CASE(proto::GetFcDescriptionOfFeatureResponse, "proto::GetFcDescriptionOfFeatureResponse",
               2)
KEL_REPLY_CASE(schema::GetUserByNameResponse, "schema::GetUserByNameResponse", 2)
KEL_REPLY_CASE(proto::GetVersionResponse, "proto::GetVersionResponse", 3)
KEL_REPLY_CASE(proto::GetFeatureClassDescriptionsResponse,
               "proto::GetFeatureClassDescriptionsResponse", 2)
KEL_REPLY_CASE(proto::ListAllElementsResponse, "proto::ListAllElementsResponse", 2)
KEL_REPLY_CASE(proto::ListAllElementLinksResponse, "proto::ListAllElementLinksResponse", 2)
KEL_REPLY_CASE(proto::ListSrsResponse, "proto::ListSrsResponse", 2)
KEL_REPLY_CASE(proto::CreateFeatureResponse, "proto::CreateFeatureResponse", 2)
#undef KEL_REPLY_CASE

template <class Reply>
class EveryReply : public ::testing::Test {};

using AllReplies =
    ::testing::Types<proto::CreateCommitResponse, proto::AddFeatureAttributeResponse,
                     proto::CreateLinkAdjacencyResponse, proto::GetFeatureClassDescriptionResponse,
                     proto::GetFcDescriptionOfFeatureResponse, schema::GetUserByNameResponse,
                     proto::GetVersionResponse, proto::GetFeatureClassDescriptionsResponse,
                     proto::ListAllElementsResponse, proto::ListAllElementLinksResponse,
                     proto::ListSrsResponse, proto::CreateFeatureResponse>;
// Each TYPED_TEST below runs once for every type in this list. A new reply needs an entry here as
// well as its KEL_REPLY_CASE.
TYPED_TEST_SUITE(EveryReply, AllReplies);

// The body of a server error: field 1 is the message text, and the empty message at field 5
// selects the access-denied kind.
const std::string kAccessDenied = field_bytes(1, "Wrong project") + field_bytes(5, "");

TYPED_TEST(EveryReply, EmptyReplyHasNoResultAndNamesItself) {
  // Zero bytes decode without a failure. The missing result is reported only when the reply is
  // opened, and the null server_error tells that case apart from a refusal by the server.
  auto reply = decode_reply<TypeParam>("");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply_state(*reply), ReplyState::NoResult);
  auto opened = open_reply(std::move(*reply));
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().server_error(), nullptr);
  EXPECT_EQ(opened.error().text(),
            std::string("Neither error nor resonse found for ") + ReplyCase<TypeParam>::name);
}

TYPED_TEST(EveryReply, ServerErrorIsToldApartFromSuccess) {
  // Decoding a refusal succeeds, just as for any reply. It is open_reply that turns the error
  // member into a failure, which then carries the server's error object.
  auto refused = decode_reply<TypeParam>(field_bytes(2, kAccessDenied));
  ASSERT_TRUE(refused);
  EXPECT_EQ(reply_state(*refused), ReplyState::Error);
  auto opened = open_reply(std::move(*refused));
  ASSERT_FALSE(opened);
  ASSERT_NE(opened.error().server_error(), nullptr);
  EXPECT_EQ(opened.error().text(), "Some(AccessDenied(AccessDenied)): Wrong project");

  // This is 0A 00, a response that is present but empty. Presence alone makes it a success, so
  // replies without content are not mistaken for missing ones.
  auto accepted = decode_reply<TypeParam>(field_bytes(1, ""));
  ASSERT_TRUE(accepted);
  EXPECT_EQ(reply_state(*accepted), ReplyState::Response);
  EXPECT_TRUE(open_reply(std::move(*accepted)));
}

TYPED_TEST(EveryReply, TheLaterMemberWins) {
  // The two members share a oneof, so whichever comes later in the bytes replaces the earlier one.
  // Both orders are tried, so neither member can win by a fixed preference.
  auto response_last = decode_reply<TypeParam>(field_bytes(2, kAccessDenied) + field_bytes(1, ""));
  ASSERT_TRUE(response_last);
  EXPECT_EQ(reply_state(*response_last), ReplyState::Response);
  auto error_last = decode_reply<TypeParam>(field_bytes(1, "") + field_bytes(2, kAccessDenied));
  ASSERT_TRUE(error_last);
  EXPECT_EQ(reply_state(*error_last), ReplyState::Error);
}

TYPED_TEST(EveryReply, UndeclaredFieldsOfAnyWireTypeAreDropped) {
  const unsigned tag = ReplyCase<TypeParam>::unknown_tag;
  // A group opens with wire type 3 and closes with wire type 4 under the same tag; for tag 2 these
  // keys are 19 and 20. The field 1 inside it must be skipped with the group and not be taken for
  // field 1 of the response.
  const std::string group =
      testing::varint((tag << 3) | 3) + field_varint(1, 7) + testing::varint((tag << 3) | 4);
  // The unknown tag appears as a varint, as a 64-bit value with its eight bytes, as a
  // length-delimited value and as a group, so the decoder has to find the right end of each form.
  const std::string extras = field_varint(tag, 300) + testing::varint((tag << 3) | 1) +
                             std::string(8, '\x01') + field_bytes(tag, "abc") + group;
  // The envelope itself declares only members 1 and 2, so field 3 is unknown at this outer level,
  // in two wire types.
  const std::string reply_extras = field_varint(3, 1) + field_bytes(3, "zz");
  auto reply = decode_reply<TypeParam>(reply_extras + field_bytes(1, extras));
  ASSERT_TRUE(reply) << reply.error().text();
  EXPECT_EQ(reply_state(*reply), ReplyState::Response);
  // Two bytes remain: the key 0A of the response and its length 00. Retained unknown fields would
  // be counted here and make the size larger.
  EXPECT_EQ(reply->ByteSizeLong(), 2u);
}

TYPED_TEST(EveryReply, MemberWithWrongWireTypeFailsAtTheResult) {
  // These bytes are 08 00, member 1 sent as a varint where a nested message is expected. The
  // failure names the oneof, result, and not the member inside it.
  auto reply = decode_reply<TypeParam>(field_varint(1, 0));
  ASSERT_FALSE(reply);
  const std::string reply_name = TypeParam::descriptor()->name();
  EXPECT_EQ(reply.error().text(), "failed to decode Protobuf message: " + reply_name +
                                      ".result: invalid wire type: Varint (expected "
                                      "LengthDelimited)");
}

TYPED_TEST(EveryReply, KeyWithTagZeroFails) {
  // A key of 0 means field number 0, which Protobuf does not allow. No field has been reached at
  // that point, so the text has no path in front of the reason.
  auto reply = decode_reply<TypeParam>(from_hex("00 00"));
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().text(), "failed to decode Protobuf message: invalid tag value: 0");
}

TEST(ReplyDecoding, RepeatedResponsesConcatenateTheirLists) {
  // Encodes one list entry: a record with its id at field 1, wrapped as element 1 of the
  // response's list.
  auto srs = [](int id) { return field_bytes(1, field_varint(1, id)); };
  // The same oneof member sent twice is merged, not replaced. The lists of two and three entries
  // join in order of arrival, giving ids 1 to 5.
  auto reply = decode_reply<proto::ListSrsResponse>(field_bytes(1, srs(1) + srs(2)) +
                                                    field_bytes(1, srs(3) + srs(4) + srs(5)));
  ASSERT_TRUE(reply);
  ASSERT_EQ(reply->response().srs_list_size(), 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(reply->response().srs_list(i).id(), i + 1);
}

TEST(ReplyDecoding, RepeatedResponsesMergeTheirRecords) {
  // The first commit carries id 4 and a text, the second only a text. Merging overwrites just what
  // the later record contains, so the id stays 4 while the text becomes "second".
  const std::string first = field_bytes(1, field_varint(1, 4) + field_bytes(2, "first"));
  const std::string second = field_bytes(1, field_bytes(2, "second"));
  auto reply =
      decode_reply<proto::CreateCommitResponse>(field_bytes(1, first) + field_bytes(1, second));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->response().commit().id(), 4);
  EXPECT_EQ(reply->response().commit().commit_message(), "second");
}

// One undecodable reply with its expected text. The title becomes part of the test name, so it
// must be unique and made of letters, digits or underscores. The descriptor selects the message
// type at run time, which lets one test body cover all the replies.
struct FailurePathCase {
  const char* title;
  std::string bytes;
  const google::protobuf::Descriptor* reply;
  std::string text;
};

class ReplyFailurePaths : public ::testing::TestWithParam<FailurePathCase> {};

TEST_P(ReplyFailurePaths, NameEveryLevelInnermostFirst) {
  const auto& param = GetParam();
  // The prototype is a shared, read-only instance owned by the factory. New makes a separate
  // message of the same type, which the unique_ptr then owns.
  auto message = std::unique_ptr<google::protobuf::Message>(
      google::protobuf::MessageFactory::generated_factory()->GetPrototype(param.reply)->New());
  auto decoded = decode_message(param.bytes, *message);
  ASSERT_FALSE(decoded);
  EXPECT_EQ(decoded.error().text(), param.text);
  // Fields read before the failure must be wiped too. In the SecondAttributeName case a good first
  // attribute has already been seen when the second one fails.
  EXPECT_EQ(message->ByteSizeLong(), 0u) << "no partly decoded reply";
}

// 0xC3 opens a two-byte sequence, but 0x28 is not a continuation byte, so this is invalid UTF-8.
const std::string kBadUtf8 = "\xC3\x28";

// Each field_bytes call adds one level, and the expected text lists the levels from the inside
// out. In SrsName, field 2 is the name, in entry 1 of srs_list, in member 1 of the result.
// PropertyType instead sends an enumeration as length-delimited, and LengthBeyondTheEnd announces
// five bytes when only one follows. The lambda at the end names each case by its title.
INSTANTIATE_TEST_SUITE_P(
    Replies, ReplyFailurePaths,
    ::testing::Values(
        FailurePathCase{"SrsName", field_bytes(1, field_bytes(1, field_bytes(2, kBadUtf8))),
                        proto::ListSrsResponse::descriptor(),
                        "failed to decode Protobuf message: SrsDefinition.name: Response.srs_list: "
                        "ListSrsResponse.result: invalid string value: data is not UTF-8 encoded"},
        FailurePathCase{
            "Semver", field_bytes(1, field_bytes(2, kBadUtf8)),
            proto::GetVersionResponse::descriptor(),
            "failed to decode Protobuf message: Response.semver: GetVersionResponse.result: "
            "invalid string value: data is not UTF-8 encoded"},
        FailurePathCase{
            "SecondAttributeName",
            field_bytes(1, field_bytes(1, field_bytes(7, field_bytes(2, "ok")) +
                                              field_bytes(7, field_bytes(2, kBadUtf8)))),
            proto::GetFeatureClassDescriptionResponse::descriptor(),
            "failed to decode Protobuf message: FeatureAttributeDescription.name: "
            "FeatureClassDescription.feature_attribute_descriptions: "
            "Response.feature_class_description: GetFeatureClassDescriptionResponse.result: "
            "invalid string value: data is not UTF-8 encoded"},
        FailurePathCase{
            "ElementLabel",
            field_bytes(1, field_bytes(1, field_bytes(2, field_bytes(1, kBadUtf8)))),
            proto::ListAllElementsResponse::descriptor(),
            "failed to decode Protobuf message: PirkElementWithoutId.label: PirkElement.body: "
            "Response.element_list: ListAllElementsResponse.result: invalid string value: data "
            "is not UTF-8 encoded"},
        FailurePathCase{
            "PropertyType", field_bytes(1, field_bytes(1, field_bytes(8, field_bytes(3, "")))),
            proto::GetFcDescriptionOfFeatureResponse::descriptor(),
            "failed to decode Protobuf message: FeaturePropertyDescription.r#type: "
            "FeatureClassDescription.feature_property_descriptions: "
            "Response.feature_class_description: GetFcDescriptionOfFeatureResponse.result: "
            "invalid wire type: LengthDelimited (expected Varint)"},
        FailurePathCase{
            "FeatureName", field_bytes(1, field_bytes(1, field_bytes(2, kBadUtf8))),
            proto::CreateFeatureResponse::descriptor(),
            "failed to decode Protobuf message: FeatureDescription.name: "
            "Response.feature_description: CreateFeatureResponse.result: invalid string value: "
            "data is not UTF-8 encoded"},
        FailurePathCase{"LengthBeyondTheEnd", from_hex("0A 05 0A"),
                        proto::ListSrsResponse::descriptor(),
                        "failed to decode Protobuf message: ListSrsResponse.result: buffer "
                        "underflow"}),
    [](const auto& info) { return std::string(info.param.title); });

TEST(ReplyDecoding, NestingBeyondTheLimitFailsAndWithinItDecodes) {
  // Undeclared groups spend one unit of the budget per level, like nested messages.
  auto groups = [](int depth) {
    // Opens the given number of groups inside one another and then closes them all. The keys for
    // tag 9 are 75 to open and 76 to close, and since the tags are equal, every close matches an
    // open.
    std::string bytes;
    for (int i = 0; i < depth; ++i) bytes += testing::varint((9 << 3) | 3);
    for (int i = 0; i < depth; ++i) bytes += testing::varint((9 << 3) | 4);
    return bytes;
  };
  // The limit itself must still decode and one level more must fail, which pins the boundary
  // exactly.
  EXPECT_TRUE(decode_reply<proto::ListSrsResponse>(groups(kDecodeNestingLimit)));
  auto too_deep = decode_reply<proto::ListSrsResponse>(groups(kDecodeNestingLimit + 1));
  ASSERT_FALSE(too_deep);
  EXPECT_EQ(too_deep.error().description, "recursion limit reached");
}

TEST(ReplyDecoding, OverlongVarintAndBadWireTypeFail) {
  // 0x18 is the key of undeclared field 3 as a varint. Nine bytes of FF carry 63 bits, so the
  // tenth byte may add only one more; 7F goes beyond 64 bits. The check holds even though the
  // field would only be skipped.
  EXPECT_EQ(decode_reply<proto::ListSrsResponse>(from_hex("18 FF FF FF FF FF FF FF FF FF 7F"))
                .error()
                .description,
            "invalid varint");
  // 0x1E is (3 << 3) | 6, and wire type 6 does not exist in Protobuf, so the decoder cannot know
  // how much to skip.
  EXPECT_EQ(decode_reply<proto::ListSrsResponse>(from_hex("1E")).error().description,
            "invalid wire type value: 6");
}

}  // namespace
}  // namespace kel_network
