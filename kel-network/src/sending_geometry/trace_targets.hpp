// The tracing target of a geometry's upload call.
#pragma once

#include <string_view>

namespace kel_network::sending_geometry {

inline constexpr std::string_view kCreateCallTarget =
    "kel_network::sending_geometry::impl_sender::upload::create";

}  // namespace kel_network::sending_geometry
