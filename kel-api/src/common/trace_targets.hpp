// The tracing target of the client's connection to the server.
#pragma once

#include <string_view>

namespace kel3_api {

inline constexpr std::string_view kCommonTraceTarget = "kel3_api::common";

}  // namespace kel3_api
