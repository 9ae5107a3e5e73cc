// Statuses the call wrapper makes and their display text.
#include "kel_network/call_status.hpp"

#include <gtest/gtest.h>

#include "kel_replies.pb.h"
#include "wire_bytes.hpp"

namespace kel_network {
namespace {

// Wraps the bytes in a one-slice buffer. The ByteBuffer takes its own reference to the slice, so
// the local slice may go out of scope. For empty input the result is still a valid buffer of
// length zero, unlike a default-constructed ByteBuffer, and the reply tests below depend on that
// difference.
grpc::ByteBuffer buffer_of(const std::string& bytes) {
  grpc::Slice slice(bytes);
  return grpc::ByteBuffer(&slice, 1);
}

TEST(CallStatus, MadeStatusesCarryTheirCodesAndTexts) {
  EXPECT_EQ(missing_response_status().error_code(), grpc::StatusCode::INTERNAL);
  EXPECT_EQ(missing_response_status().error_message(), "Missing response message.");
  const grpc::Status not_ready = service_not_ready_status("connection refused");
  EXPECT_EQ(not_ready.error_code(), grpc::StatusCode::UNKNOWN);
  EXPECT_EQ(not_ready.error_message(), "Service was not ready: connection refused");
  EXPECT_EQ(replay_impossible_status().error_code(), grpc::StatusCode::RESOURCE_EXHAUSTED);
  EXPECT_EQ(replay_impossible_status().error_message(), "Buffer contains to main items");
}

TEST(CallStatus, UnaryReplyOutcomes) {
  const grpc::Status ok;
  // An OK status with a default-constructed buffer means the call ended without any message. That
  // becomes an error status and not an empty reply.
  auto missing = finish_reply<proto::ListSrsResponse>(ok, grpc::ByteBuffer());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().error_message(), "Missing response message.");

  // A failed call status wins over the buffer: the caller gets UNAVAILABLE back even though bytes
  // came with it.
  auto failed = finish_reply<proto::ListSrsResponse>(
      grpc::Status(grpc::StatusCode::UNAVAILABLE, "down"), buffer_of("\x0A\x00"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().error_code(), grpc::StatusCode::UNAVAILABLE);

  // The key 0x08 is (1 << 3) | 0, so field 1 arrives as a varint. Member 1 of the result is a
  // message and needs wire type 2, so decoding fails and the failure is turned into an INTERNAL
  // status.
  auto broken = finish_reply<proto::ListSrsResponse>(ok, buffer_of("\x08\x01"));
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().error_code(), grpc::StatusCode::INTERNAL);
  EXPECT_EQ(broken.error().error_message(),
            "failed to decode Protobuf message: ListSrsResponse.result: invalid wire type: "
            "Varint (expected LengthDelimited)");

  // A message of zero bytes is valid Protobuf, so this succeeds with no result set, in contrast to
  // the missing message at the top of this test.
  auto empty_reply = finish_reply<proto::ListSrsResponse>(ok, buffer_of(""));
  ASSERT_TRUE(empty_reply);
  EXPECT_EQ(empty_reply->result_case(), proto::ListSrsResponse::RESULT_NOT_SET);

  // Field 2 of the envelope is the error, and field 1 inside it is the text. The call itself
  // succeeded, so callers must still look at the reply to notice the refusal.
  auto refused = finish_reply<proto::ListSrsResponse>(
      ok, buffer_of(testing::field_bytes(2, testing::field_bytes(1, "no"))));
  ASSERT_TRUE(refused) << "a server error is a reply, not a status";
  EXPECT_TRUE(refused->has_error());
}

TEST(CallStatus, DisplayTextRedactsCredentials) {
  // The third argument is the binary details of the status, which are displayed as a list of
  // decimal byte values, here [1, 2].
  const grpc::Status status(grpc::StatusCode::UNAUTHENTICATED, "Invalid session", "\x01\x02");
  // The two spellings of the session key show that redaction ignores case. The last entry shows
  // that other values stay readable, and the text keeps the entries in the order given here.
  const Metadata metadata = {{"authorization", "Basic YWRhOnNlY3JldA=="},
                             {"session_id", "abc-123"},
                             {"SESSION_ID", "abc-123"},
                             {"content-type", "application/grpc"}};
  const std::string text = status_display_text(status, metadata);
  EXPECT_EQ(text,
            "status: Unauthenticated, message: \"Invalid session\", details: [1, 2], metadata: "
            "{\"authorization\": \"<redacted>\", \"session_id\": \"<redacted>\", \"SESSION_ID\": "
            "\"<redacted>\", \"content-type\": \"application/grpc\"}");
  // These two checks do not depend on the layout of the text, so they still catch a leaked value
  // if the expected string above is changed.
  EXPECT_EQ(text.find("YWRh"), std::string::npos);
  EXPECT_EQ(text.find("abc-123"), std::string::npos);
}

TEST(CallStatus, EveryCodeHasItsName) {
  EXPECT_EQ(status_code_name(grpc::StatusCode::OK), "Ok");
  EXPECT_EQ(status_code_name(grpc::StatusCode::INTERNAL), "Internal");
  EXPECT_EQ(status_code_name(grpc::StatusCode::UNAUTHENTICATED), "Unauthenticated");
  EXPECT_EQ(status_code_name(grpc::StatusCode::DEADLINE_EXCEEDED), "DeadlineExceeded");
  // With no details and no metadata passed, both parts are still printed, as empty brackets and
  // braces.
  EXPECT_EQ(status_display_text(missing_response_status()),
            "status: Internal, message: \"Missing response message.\", details: [], metadata: {}");
}

}  // namespace
}  // namespace kel_network
