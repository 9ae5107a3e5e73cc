// Reading the user's root certificate: the extension decides the form, DER becomes PEM.
#include <fmt/format.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <kel_network/channel_readiness.hpp>
#include <memory>
#include <optional>

#include "kel_api/utils.hpp"

namespace kel3_api::utils {
namespace {

// Loads the root certificate as PEM text, with the Base64 encoding this needs, and words transport
// errors. load_root_certificate settles the form from the extension before it opens the file, so a
// wrong name is reported even when the file does not exist. It then reads the whole file and
// returns PEM input unchanged, while DER goes through der_to_pem and base64_encode.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The text after the last dot of the last path component; none when the component has no dot or
// its only dot is its first character.
std::optional<std::string> extension_of(std::string_view cert_path) {
  const std::string name = std::filesystem::path(cert_path).filename().string();
  // The ".." case needs this test: its last dot is at index 1, so it would otherwise count as a
  // name with an empty extension.
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  // For "server." this is an empty string, not nullopt, so the caller reports an unknown extension
  // rather than a missing one.
  return name.substr(dot + 1);
}

enum class CertificateForm { Der, Pem };

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return {};
  // Four characters for each started group of three bytes, plus one for the NUL that
  // EVP_EncodeBlock appends: 5 bytes give 4 * 2 + 1 = 9, and the final resize leaves 8.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  // EVP_EncodeBlock takes an int length; encode in slices that keep it in range.
  constexpr std::size_t kSlice = 3 * (1u << 28);
  std::size_t written = 0;
  // The slice size is a multiple of three, so padding can occur only in the last slice; in the
  // middle it would break the joined text.
  for (std::size_t offset = 0; offset < bytes.size(); offset += kSlice) {
    const auto length = std::min(kSlice, bytes.size() - offset);
    written += static_cast<std::size_t>(
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + written),
                        bytes.data() + offset, static_cast<int>(length)));
  }
  out.resize(written);
  return out;
}

std::string base64_encode(std::string_view bytes) {
  return base64_encode(
      std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::string der_to_pem(std::string_view der) {
  return "-----BEGIN CERTIFICATE-----\n" + base64_encode(der) + "\n-----END CERTIFICATE-----\n";
}

Result<std::string> load_root_certificate(std::string_view cert_path) {
  const auto extension = extension_of(cert_path);
  if (!extension) return std::unexpected(ErrorReport::message("No extension"));
  std::string upper = *extension;
  std::ranges::transform(upper, upper.begin(),
                         [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  CertificateForm form;
  if (upper == "DER") {
    form = CertificateForm::Der;
  } else if (upper == "PEM" || upper == "CRT") {
    form = CertificateForm::Pem;
  } else {
    return std::unexpected(ErrorReport::message("Unknown extension"));
  }

  const std::string path(cert_path);
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    const std::error_code code(errno, std::generic_category());
    return std::unexpected(ErrorReport(kel_helper::OsError{code})
                               .wrap_with_message("Could not read certificate: " + path));
  }
  std::string bytes;
  char chunk[16384];
  while (true) {
    const auto count = std::fread(chunk, 1, sizeof chunk, file.get());
    bytes.append(chunk, count);
    // A short read means end of file or an error, and ferror below tells them apart. A file of
    // exactly 16384 bytes takes a second read that returns 0.
    if (count < sizeof chunk) break;
  }
  if (std::ferror(file.get())) {
    const std::error_code code(errno, std::generic_category());
    return std::unexpected(ErrorReport(kel_helper::OsError{code}));
  }
  if (form == CertificateForm::Pem) return bytes;
  return der_to_pem(bytes);
}

std::string display_text(const TransportError&) {
  return std::string(kel_network::kTransportErrorText);
}

std::string debug_text(const TransportError& error) {
  return fmt::format("TransportError {{ detail: \"{}\" }}", error.detail);
}

}  // namespace kel3_api::utils
