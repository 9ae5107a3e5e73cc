// The data type of an attribute as the page and the native side exchange it.
#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

namespace quenby {

enum class AttributeDatatype : std::uint8_t {
  Int = 0,
  Float = 1,
  Bool = 2,
  String = 3,
  Color = 4,
  Constrained = 5,
};

[[nodiscard]] std::string_view attribute_datatype_name(AttributeDatatype datatype);

// Written as the variant name: "Float".
[[nodiscard]] nlohmann::json attribute_datatype_to_json(AttributeDatatype datatype);

// Read from the variant name ("Float") or a one-member object with a null value
// ({"Float":null}); names compare exactly. The error is the JSON reader's text.
[[nodiscard]] std::expected<AttributeDatatype, std::string> attribute_datatype_from_json(
    const nlohmann::json& value);

// nlohmann hooks so records that hold a datatype serialise without extra code;
// `from_json` throws std::invalid_argument whose what() is the reader's text.
void to_json(nlohmann::json& out, AttributeDatatype datatype);
void from_json(const nlohmann::json& in, AttributeDatatype& datatype);

}  // namespace quenby
