// The texts in which the JSON reader names a value it could not take.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace quenby::json_texts {

// "integer `7`", "string \"x\"", "null", "map", …
[[nodiscard]] std::string describe(const nlohmann::json& value);

// "invalid type: <value>, expected <expected>"
[[nodiscard]] std::string invalid_type(const nlohmann::json& value, std::string_view expected);

// "invalid value: <value>, expected <expected>"
[[nodiscard]] std::string invalid_value(const nlohmann::json& value, std::string_view expected);

}  // namespace quenby::json_texts
