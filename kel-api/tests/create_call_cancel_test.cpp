// A cancel that arrives between the two attempts of the upload stream, against the Kel test
// server over TLS: the resend must not start a stream that nobody can end.
#include <gtest/gtest.h>

#include <future>
#include <kel_network/client_channel.hpp>
#include <kel_network/sending_geometry/create_call.hpp>

#include "kel_api/utils.hpp"
#include "server_fixture.hpp"

namespace kel3_api {
namespace {

namespace sending = kel_network::sending_geometry;

TEST(CreateCallCancel, ACancelBetweenAttemptsEndsTheResendAtOnce) {
  auto server = testing::start_server(testing::demo_scenario());
  kel_testing::Fault refusal;
  refusal.method = kel_testing::Method::create_feature2;
  refusal.times = 1;
  refusal.invalid_session = true;
  ASSERT_TRUE(server.add_fault(refusal));

  // The runner cancels the call after the refused first attempt, then resends regardless.
  std::promise<sending::CreateCallCanceller> canceller_promise;
  auto canceller = canceller_promise.get_future().share();
  const std::string authorization = "Basic " + utils::base64_encode("demo:demo");
  sending::CreateCallConnection connection(
      kel_network::create_client_channel_pool(server.target(), server.certificates().authority.pem),
      kel_network::metadata_preparer({{"authorization", authorization}}));
  connection.ready_timeout = std::chrono::seconds(30);
  connection.run_call = [&](const kel_network::CallAttempt& attempt,
                            const kel_network::ResendGate&) {
    grpc::ClientContext first;
    first.AddMetadata("authorization", authorization);
    const auto refused = attempt(first, false);
    EXPECT_EQ(refused.status.error_message(), "Invalid session");
    canceller.get().cancel();
    grpc::ClientContext second;
    second.AddMetadata("authorization", authorization);
    return attempt(second, true).status;
  };

  auto opened = sending::start_create_call(std::move(connection));
  ASSERT_TRUE(opened.has_value());
  canceller_promise.set_value(opened->canceller);
  proto::CreateFeatureStream header;
  header.mutable_header()->set_name("cancelled");
  ASSERT_TRUE(opened->sink.send(header, "unused").has_value());
  { auto released = std::move(opened->sink); }

  const auto result = opened->call.wait_for(std::chrono::seconds(60));
  ASSERT_TRUE(result.has_value()) << "the resend was left waiting";
  ASSERT_FALSE(result->has_value());
  EXPECT_EQ(result->error().status.error_code(), grpc::StatusCode::CANCELLED);
  EXPECT_TRUE(server.uploads().empty());
}

}  // namespace
}  // namespace kel3_api
