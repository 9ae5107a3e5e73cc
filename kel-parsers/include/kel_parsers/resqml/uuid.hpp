// 128-bit identifiers of RESQML objects and the forms in which parts write them.
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace kel_parsers::resqml {

struct Uuid {
  std::array<std::uint8_t, 16> bytes{};

  auto operator<=>(const Uuid&) const = default;

  // Lower-case hyphenated form, the one RESQML writers use.
  [[nodiscard]] std::string to_string() const;
};

// Accepts 32 hexadecimal digits, the hyphenated 8-4-4-4-12 form, that form in braces, or
// that form after "urn:uuid:"; digits in either letter case. On failure the error is the
// reason alone (callers add their own lead-in).
[[nodiscard]] std::expected<Uuid, std::string> parse_uuid(std::string_view text);

}  // namespace kel_parsers::resqml

template <>
struct std::hash<kel_parsers::resqml::Uuid> {
  std::size_t operator()(const kel_parsers::resqml::Uuid& uuid) const noexcept {
    std::size_t seed = 0;
    for (const auto byte : uuid.bytes) seed = seed * 131 + byte;
    return seed;
  }
};
