// Telling a server's status from one gRPC made up for a closed connection.
#include "kel_network/status_origin.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

namespace kel_network {
namespace {

// What gRPC (1.51, the version this is built against) writes when a keep-alive ping went
// unanswered.
constexpr std::string_view kKeepaliveTimeoutText = "keepalive watchdog timeout";

// What gRPC writes when it ends a call because the connection closed or was closed under it.
constexpr std::array<std::string_view, 19> kLostConnectionTexts = {
    "Socket closed",         kKeepaliveTimeoutText,
    "Endpoint read failed",  "Secure read failed",
    "FD shutdown",           "Transport destroyed",
    "Transport closed",      "Delayed close due to in-progress write",
    "GOAWAY received",       "Stream removed",
    "Cancelling all calls",  "Channel Destroyed",
    "Channel destroyed",     "Connection cancelled",
    "Endpoint closing",      "Endpoint already shutdown",
    "Handshake read failed", "Handshake write failed",
    "Failed parsing HTTP/2",
};

// The socket errors gRPC passes on in the system's words.
constexpr std::array<int, 11> kSocketErrors = {ECONNRESET, EPIPE,       ETIMEDOUT,    ECONNABORTED,
                                               ENETDOWN,   ENETUNREACH, EHOSTUNREACH, EHOSTDOWN,
                                               ENOTCONN,   ESHUTDOWN,   ECONNREFUSED};

bool is_socket_error_text(std::string_view text) {
  return std::ranges::any_of(
      kSocketErrors, [&](int error) { return text == std::string_view(std::strerror(error)); });
}

}  // namespace

bool made_up_for_lost_connection(const grpc::Status& status) {
  if (status.error_code() != grpc::StatusCode::UNAVAILABLE) return false;
  const std::string text = status.error_message();
  return std::ranges::find(kLostConnectionTexts, text) != kLostConnectionTexts.end() ||
         is_socket_error_text(text);
}

bool made_up_for_unanswered_keepalive(const grpc::Status& status) {
  return status.error_code() == grpc::StatusCode::UNAVAILABLE &&
         status.error_message() == kKeepaliveTimeoutText;
}

}  // namespace kel_network
