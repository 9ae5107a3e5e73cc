// One CSV cell of an Isatis export as a property value.
#pragma once

#include <optional>
#include <string_view>

#include "kel_geometry/properties.hpp"
#include "kel_parsers/lib/property_type.hpp"

namespace kel_parsers::isatis {

// The whole text as a decimal number of the type's width: an optional sign, digits with at most
// one "." (at least one digit), an optional exponent; or inf, infinity, nan in any letter case.
// The decimal point is always ".". None for any other text.
[[nodiscard]] std::optional<double> read_float64(std::string_view text);
[[nodiscard]] std::optional<float> read_float32(std::string_view text);

// Truncated toward zero; beyond the range the nearest limit, NaN 0.
[[nodiscard]] std::int64_t saturating_int64(double value);

// The cell as a value of `type` (Int64, Float32, Float64 or String): missing when it equals the
// field's missing-value text, or, for numbers, when it is no number.
[[nodiscard]] kel_geometry::PropertyValue cell_value(std::string_view cell,
                                                     std::string_view missing_text,
                                                     PropertyType type);

}  // namespace kel_parsers::isatis
