// The data type of an attribute as the page and the native side exchange it: the client's own
// type, in the page's JSON forms.
#pragma once

#include <expected>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "kel_api/records.hpp"

namespace quenby {

using AttributeDatatype = kel3_api::AttributeDatatype;

[[nodiscard]] std::string_view attribute_datatype_name(AttributeDatatype datatype);

// Written as the variant name: "Float".
[[nodiscard]] nlohmann::json attribute_datatype_to_json(AttributeDatatype datatype);

// Read from the variant name ("Float") or a one-member object with a null value
// ({"Float":null}); names compare exactly. The error is the JSON reader's text.
[[nodiscard]] std::expected<AttributeDatatype, std::string> attribute_datatype_from_json(
    const nlohmann::json& value);

}  // namespace quenby

// nlohmann hooks so records that hold a datatype serialise without extra code; `from_json`
// throws std::invalid_argument whose what() is the reader's text. The type belongs to the client
// library, which knows nothing of the page, so the hooks are a serializer rather than functions
// found beside the type.
namespace nlohmann {
template <>
struct adl_serializer<kel3_api::AttributeDatatype> {
  static void to_json(json& out, kel3_api::AttributeDatatype datatype);
  static void from_json(const json& in, kel3_api::AttributeDatatype& datatype);
};
}  // namespace nlohmann
