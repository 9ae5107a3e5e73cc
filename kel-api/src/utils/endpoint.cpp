// The endpoint text of a connection. A host that would change the meaning of the URI (a path,
// query or fragment inside it) is refused rather than silently connecting somewhere else.
#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "kel_api/utils.hpp"

namespace kel3_api::utils {
namespace {

// The longest URI the parser accepts.
constexpr std::size_t kMaxUriLength = 65534;

bool is_uri_character(unsigned char c) {
  if (std::isalnum(c)) return true;
  constexpr std::string_view kOthers = "-._~!$&'()*+,;=%:[]@/?#";
  return kOthers.find(static_cast<char>(c)) != std::string_view::npos;
}

ErrorReport invalid(std::string text) {
  return ErrorReport(InvalidUri{std::move(text)});
}

}  // namespace

Result<std::string> endpoint_target(std::string_view host, std::uint16_t port) {
  const std::string uri = fmt::format("https://{}:{}", host, port);
  if (uri.size() > kMaxUriLength) return std::unexpected(invalid("uri too long"));
  if (!std::ranges::all_of(host, [](char c) { return is_uri_character(c); })) {
    return std::unexpected(invalid("invalid uri character"));
  }
  if (host.find_first_of("/?#") != std::string_view::npos) {
    return std::unexpected(invalid("invalid authority"));
  }
  const bool bracketed = host.starts_with('[');
  if (bracketed != host.ends_with(']') || (bracketed && host.size() < 3) ||
      host.find_first_of("[]", bracketed ? 1 : 0) < (bracketed ? host.size() - 1 : host.size())) {
    return std::unexpected(invalid("invalid authority"));
  }
  if (!bracketed && host.find(':') != std::string_view::npos) {
    return std::unexpected(invalid("invalid authority"));
  }
  if (host.empty()) {
    return std::unexpected(ErrorReport(TransportError{"the host name is empty"}));
  }
  return fmt::format("{}:{}", host, port);
}

}  // namespace kel3_api::utils
