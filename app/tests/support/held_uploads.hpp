// A Kel test server that stores the first profile's upload and holds every later one until the
// client cancels it: an upload caught in the middle, for the tests that stop one.
#pragma once

#include <chrono>
#include <cstddef>

#include "kel_testing/scenario.hpp"
#include "kel_testing/test_server.hpp"

namespace quenby::testing {

inline void hold_uploads_after_the_first(kel_testing::Scenario& scenario) {
  kel_testing::Fault first;  // changes nothing: it only takes the first call
  first.method = kel_testing::Method::create_feature2;
  first.times = 1;
  kel_testing::Fault held;
  held.method = kel_testing::Method::create_feature2;
  // Far past any test, so that only the client's cancel ends the call.
  held.delay = std::chrono::hours(1);
  scenario.faults.push_back(first);
  scenario.faults.push_back(held);
}

// How many upload calls the server has taken, held ones included.
inline std::size_t upload_calls(const kel_testing::TestServer& server) {
  std::size_t calls = 0;
  for (const auto& request : server.recorded_requests()) {
    calls += request.method == kel_testing::Method::create_feature2;
  }
  return calls;
}

}  // namespace quenby::testing
