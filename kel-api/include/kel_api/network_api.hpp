// The server's version.
#pragma once

#include <string>

#include "kel_api/error.hpp"
#include "kel_api/intercepted_channel.hpp"

namespace kel3_api::network_api {

// The server's semver text; the server's error as a KelProtoError; "got no result while calling
// get_version" for a reply that holds neither.
[[nodiscard]] Result<std::string> get_version(const InterceptedChannel& network_service);

}  // namespace kel3_api::network_api
