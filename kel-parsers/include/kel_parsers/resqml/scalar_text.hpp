// Conversion of the element and attribute texts of RESQML parts into numbers and booleans,
// with the failure texts users see.
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "kel_parsers/resqml/xml_read_error.hpp"

namespace kel_parsers::resqml {

// Decimal digits with an optional leading "+" ("-" too for the signed kind), within range.
[[nodiscard]] std::expected<std::uint64_t, XmlReadError> parse_u64(std::string_view text);
[[nodiscard]] std::expected<std::int64_t, XmlReadError> parse_i64(std::string_view text);
[[nodiscard]] std::expected<std::uint16_t, XmlReadError> parse_u16(std::string_view text);
[[nodiscard]] std::expected<std::uint8_t, XmlReadError> parse_u8(std::string_view text);

// Decimal floating point with optional sign, fraction and exponent, or inf, infinity and
// nan in any letter case.
[[nodiscard]] std::expected<double, XmlReadError> parse_f64(std::string_view text);

// The boolean spellings RESQML writers are known to use, letter case as listed.
[[nodiscard]] std::expected<bool, XmlReadError> parse_boolean(std::string_view text);

}  // namespace kel_parsers::resqml
