// Helpers of the connection: the user's root certificate file, Base64 and the endpoint text.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "kel_api/error.hpp"

namespace kel3_api::utils {

// Standard Base64 (A–Z, a–z, 0–9, "+", "/") with "=" padding, one line.
[[nodiscard]] std::string base64_encode(std::span<const std::uint8_t> bytes);
[[nodiscard]] std::string base64_encode(std::string_view bytes);

// A DER certificate as PEM text: the Base64 body on one line between the BEGIN and END lines.
[[nodiscard]] std::string der_to_pem(std::string_view der);

// The root certificate as PEM text, by the file's extension in any letter case: ".der" files are
// converted, ".pem" and ".crt" files are passed on unchanged (their text is checked when the
// channel is made). "No extension", "Unknown extension", "Could not read certificate: <path>"
// (with the system's error as cause), or the system's read error.
[[nodiscard]] Result<std::string> load_root_certificate(std::string_view cert_path);

// The failure to reach the server: refused, unreachable, a certificate or TLS handshake that fails.
struct TransportError {
  // What went wrong, for the diagnostic text only.
  std::string detail;
};
// "transport error"
[[nodiscard]] std::string display_text(const TransportError& error);
[[nodiscard]] std::string debug_text(const TransportError& error);

// The problem with an endpoint text, in the words URI parsers use ("invalid uri character",
// "invalid authority", "uri too long").
struct InvalidUri {
  std::string text;
};
[[nodiscard]] inline std::string display_text(const InvalidUri& error) {
  return error.text;
}

// Checks that "https://" + host + ":" + port is a URI whose authority is exactly host and port,
// and returns the channel target "host:port".
[[nodiscard]] Result<std::string> endpoint_target(std::string_view host, std::uint16_t port);

}  // namespace kel3_api::utils
