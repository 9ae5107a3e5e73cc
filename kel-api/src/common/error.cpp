// Display texts of the server call errors.
#include "kel_api/error.hpp"

#include <kel_network/server_error.hpp>

namespace kel3_api {

// Gives server call errors their texts; the wording comes from kel_network, and debug_text merely
// wraps it, so that a text "x" becomes "KelProtoError(x)".
std::string display_text(const KelProtoError& error) {
  return kel_network::server_error_text(error.error);
}

std::string debug_text(const KelProtoError& error) {
  return "KelProtoError(" + kel_network::fmt_error(error.error) + ")";
}

std::string display_text(const GrpcStatusError& error) {
  return kel_network::status_display_text(error.status, error.metadata);
}

}  // namespace kel3_api
