// The tracing target of the import driver's feature calls.
#pragma once

#include <string_view>

namespace kel3_api {

inline constexpr std::string_view kFeatureApiTraceTarget = "kel3_api::feature_api::intern";

}  // namespace kel3_api
