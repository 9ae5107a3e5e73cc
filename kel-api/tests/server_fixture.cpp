/*
 * Loads the demo scenario, starts a test server from a scenario and connects a client to it.
 * Loading, starting and inner_of throw when they fail, which ends the test, while connect_demo
 * returns its Result for the caller to check.
 */
#include "server_fixture.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace kel3_api::testing {

kel_testing::Scenario demo_scenario() {
  auto scenario = kel_testing::load_scenario(KEL_API_DEMO_SCENARIO);
  if (!scenario) throw std::runtime_error(scenario.error().message);
  return *scenario;
}

CallSettings test_settings(std::chrono::milliseconds unary_timeout) {
  // Only the limit for unary calls varies; connecting gets 30 seconds.
  return CallSettings{.connect_timeout = std::chrono::seconds(30), .unary_timeout = unary_timeout};
}

kel_testing::TestServer start_server(const kel_testing::Scenario& scenario) {
  auto server = kel_testing::TestServer::start(scenario);
  if (!server) throw std::runtime_error(server.error().message);
  return std::move(*server);
}

Result<ApiClient> connect_demo(const kel_testing::TestServer& server, CallSettings settings) {
  return connect(server.host(), server.port(), "demo", "demo", server.ca_pem_path().string(),
                 settings);
}

ApiClientInner& inner_of(ApiClient& client) {
  auto inner = get_client(client);
  if (!inner) throw std::runtime_error(inner.error().text());
  return **inner;
}

}  // namespace kel3_api::testing
