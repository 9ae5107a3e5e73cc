// The kel-test-server binary with the demo scenario: it announces its port and certificate,
// serves over TLS, records calls without their secrets, and ends on request.
#include "kel_testing/child_server.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>

#include "server_test_support.hpp"

namespace kel_testing {
namespace {

using namespace test_support;

TEST(DemoScenario, ParsesAndDescribesALoginAndProfileClasses) {
  const auto scenario = load_scenario(KEL_TESTING_DEMO_SCENARIO);
  ASSERT_TRUE(scenario) << scenario.error().message;
  EXPECT_FALSE(scenario->users.empty());
  EXPECT_FALSE(scenario->reference_systems.empty());
  EXPECT_FALSE(scenario->pirk_elements.empty());
  EXPECT_EQ(scenario->feature_classes.at(0).type, proto::Profile);
}

TEST(ChildServer, ServesTheDemoScenarioAndRecordsCallsWithoutSecrets) {
  auto child = ChildServer::start(KEL_TESTING_DEMO_SCENARIO);
  ASSERT_TRUE(child) << child.error().message;
  ASSERT_TRUE(std::filesystem::exists(child->ca_der_path()));

  const auto scenario = load_scenario(KEL_TESTING_DEMO_SCENARIO);
  const auto& user = scenario->users.front();
  grpc::SslCredentialsOptions tls;
  std::ifstream file(child->ca_pem_path());
  tls.pem_root_certs.assign(std::istreambuf_iterator<char>(file), {});
  Stubs stubs(grpc::CreateChannel(child->target(), grpc::SslCredentials(tls)));
  proto::GetVersionResponse version;
  auto context = context_with(basic_authorization(user.name, user.password));
  ASSERT_TRUE(stubs.network->get_version(context.get(), {}, &version).ok());
  EXPECT_TRUE(version.response().semver().starts_with("3.11."));

  const auto requests = child->recorded_requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, Method::get_version);
  EXPECT_EQ(requests[0].authorization_scheme, "Basic");
  EXPECT_EQ(requests[0].user, user.name);
  EXPECT_EQ(requests[0].status_code, 0);
  EXPECT_FALSE(requests[0].metadata_value("authorization"));

  const pid_t pid = child->pid();
  child->stop();
  EXPECT_NE(::kill(pid, 0), 0);  // reaped, so no such process is left
}

TEST(ChildServer, MissingBinaryIsReported) {
  ChildServerOptions options;
  options.binary = "/nonexistent/kel-test-server";
  const auto child = ChildServer::start(KEL_TESTING_DEMO_SCENARIO, options);
  ASSERT_FALSE(child);
}

}  // namespace
}  // namespace kel_testing
