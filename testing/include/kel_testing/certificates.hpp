// Certificates made at test time: a certificate authority, a server certificate that it signed
// for "localhost" and 127.0.0.1, and a second, unrelated authority that a client can wrongly trust.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace kel_testing {

struct CertificateError {
  std::string message;
};

// One authority's certificate as text and in the file forms that clients are given.
struct AuthorityCertificate {
  std::string pem;
  std::filesystem::path pem_path;  // "<name>.pem"
  std::filesystem::path der_path;  // "<name>.der", the same certificate in DER
  std::filesystem::path crt_path;  // "<name>.crt", PEM text under the other accepted extension
};

struct TestCertificates {
  AuthorityCertificate authority;
  // Signed by an authority of its own; the server never presents it.
  AuthorityCertificate unrelated_authority;
  std::string server_certificate_pem;
  std::string server_key_pem;
  std::filesystem::path server_certificate_path;
  std::filesystem::path server_key_path;
};

// The names the server certificate is valid for.
inline constexpr std::string_view kServerHostName = "localhost";
inline constexpr std::string_view kServerAddress = "127.0.0.1";

// Generates fresh keys and certificates and writes them into `directory`, which must exist.
[[nodiscard]] std::expected<TestCertificates, CertificateError> generate_test_certificates(
    const std::filesystem::path& directory);

}  // namespace kel_testing
