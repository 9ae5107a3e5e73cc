// The "authorization" header value a client sends before it holds a session: "Basic " and the
// Base64 of user, ":" and password. For tests and benchmarks that call the test server directly.
#pragma once

#include <string>

namespace kel_testing {

[[nodiscard]] std::string basic_authorization(const std::string& user, const std::string& password);

}  // namespace kel_testing
