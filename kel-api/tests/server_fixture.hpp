// Shared set-up of the tests that talk to the Kel test server over TLS.
#pragma once

#include <chrono>
#include <kel_testing/test_server.hpp>
#include <string>

#include "kel_api/api_client.hpp"

namespace kel3_api::testing {

// The demo scenario: users demo/demo (Admin) and reader/reader, three reference systems, three
// feature classes, four Pirk elements and three links.
kel_testing::Scenario demo_scenario();

// Limits far past what a call takes on a machine loaded several times over, and short enough
// that a test which hangs still fails well within its own time.
CallSettings test_settings(std::chrono::milliseconds unary_timeout = std::chrono::seconds(60));

kel_testing::TestServer start_server(const kel_testing::Scenario& scenario);

// Connects as demo/demo trusting the server's authority in PEM form.
Result<ApiClient> connect_demo(const kel_testing::TestServer& server,
                               CallSettings settings = test_settings());

// The service clients of a connected handle; fails the test when there are none.
ApiClientInner& inner_of(ApiClient& client);

}  // namespace kel3_api::testing
