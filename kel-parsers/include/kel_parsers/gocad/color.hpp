// Colours of GOCAD objects: the value syntax and the lookup in the HEADER block.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string_view>

#include "kel_geometry/error.hpp"
#include "kel_geometry/records.hpp"
#include "kel_parsers/gocad/records.hpp"

namespace kel_parsers::gocad {

// "r g b [a]" as numbers, else "#rrggbb". Components are taken as the file gives them, not
// clamped; text after a recognised form is ignored.
[[nodiscard]] std::expected<kel_geometry::Color, kel_geometry::ErrorReport> parse_color(
    std::string_view text);

// The "color" value, else the "*solid*color" value, of the first block named HEADER; none when
// there is no such block or neither key.
[[nodiscard]] std::expected<std::optional<kel_geometry::Color>, kel_geometry::ErrorReport>
find_header_color(std::span<const GocadRecord> records);

}  // namespace kel_parsers::gocad
