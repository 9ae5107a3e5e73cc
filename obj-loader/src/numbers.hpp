// Number texts of the OBJ and MTL grammars; each token must be a number and nothing else.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "obj/model.hpp"

namespace obj::numbers {

// Decimal floating point with an optional sign, or "inf", "infinity", "nan" in any letter
// case; out-of-range magnitudes become infinity or zero.
template <ObjFloat F>
[[nodiscard]] std::optional<F> parse_float(std::string_view token) noexcept;

// An optional "+" or "-", then decimal digits within the signed 64-bit range.
[[nodiscard]] std::optional<std::int64_t> parse_signed(std::string_view token) noexcept;

// An optional "+", then decimal digits from 0 to 255.
[[nodiscard]] std::optional<std::uint8_t> parse_byte(std::string_view token) noexcept;

}  // namespace obj::numbers
