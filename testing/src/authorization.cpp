// Strict parsing of the authorization header: anything unexpected is malformed, never a crash.
#include "authorization.hpp"

#include <openssl/evp.h>

#include <string>
#include <vector>

namespace kel_testing::authorization {
namespace {

// Turns the value of the authorization header into one of the four `Credentials` alternatives and
// gives each a short name for records. `parse` chooses by prefix, sends the Basic part through
// `decode_base64` and splits the decoded text at a colon; a value that fails any step becomes
// `Malformed`. Only the form is judged here: no password is compared and no session looked up.
// Nothing is kept between calls.
constexpr std::string_view kBasicPrefix = "Basic ";
constexpr std::string_view kSessionPrefix = "Session ";

bool is_base64_alphabet(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}

// Standard Base64 with "=" padding; nothing else is accepted.
bool decode_base64(std::string_view text, std::string& out) {
  // The empty check must come first, because the padding loop below reads the last character.
  if (text.empty() || text.size() % 4 != 0) return false;
  std::size_t padding = 0;
  while (padding < 2 && text[text.size() - 1 - padding] == '=') ++padding;
  // `EVP_DecodeBlock` skips white space around its input, so the alphabet is checked beforehand.
  // An "=" anywhere but in the counted padding fails here too.
  for (std::size_t i = 0; i < text.size() - padding; ++i) {
    if (!is_base64_alphabet(text[i])) return false;
  }
  std::vector<unsigned char> decoded(text.size() / 4 * 3);
  const int length =
      EVP_DecodeBlock(decoded.data(), reinterpret_cast<const unsigned char*>(text.data()),
                      static_cast<int>(text.size()));
  // OpenSSL counts padding as decoded zero bytes: "YQ==" yields a length of 3, and taking off the
  // padding of 2 leaves the single byte "a".
  if (length < 0 || static_cast<std::size_t>(length) < padding) return false;
  out.assign(reinterpret_cast<const char*>(decoded.data()),
             static_cast<std::size_t>(length) - padding);
  return true;
}

}  // namespace

Credentials parse(bool present, std::string_view value) {
  if (!present) return Missing{};
  if (value.starts_with(kSessionPrefix)) {
    const auto id = value.substr(kSessionPrefix.size());
    if (id.empty()) return Malformed{};
    return Session{std::string(id)};
  }
  if (value.starts_with(kBasicPrefix)) {
    std::string decoded;
    if (!decode_base64(value.substr(kBasicPrefix.size()), decoded)) return Malformed{};
    // Only the first colon separates: "a:b:c" gives user "a" and password "b:c". Either side may
    // be empty.
    const auto colon = decoded.find(':');
    if (colon == std::string::npos) return Malformed{};
    return Basic{decoded.substr(0, colon), decoded.substr(colon + 1)};
  }
  return Malformed{};
}

std::string_view scheme_name(const Credentials& credentials) {
  struct Visitor {
    std::string_view operator()(const Missing&) const { return ""; }
    std::string_view operator()(const Malformed&) const { return "malformed"; }
    std::string_view operator()(const Basic&) const { return "Basic"; }
    std::string_view operator()(const Session&) const { return "Session"; }
  };
  return std::visit(Visitor{}, credentials);
}

}  // namespace kel_testing::authorization
