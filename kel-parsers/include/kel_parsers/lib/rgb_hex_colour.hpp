// A colour written as six lower-case hexadecimal digits, as header readers find it in fields.
#pragma once

#include <array>
#include <expected>
#include <string_view>

#include "kel_geometry/error.hpp"

namespace kel_parsers {

// "rrggbb" (digits and a-f only) as r, g, b from 0.0 to 1.0. Another length fails with "Expected
// a hexadecimal specification for colour in XMLParser but found <text>", another character with
// "Invalid hexadecimal found.".
[[nodiscard]] std::expected<std::array<float, 3>, kel_geometry::ErrorReport> parse_rgb_hex_colour(
    std::string_view text);

}  // namespace kel_parsers
