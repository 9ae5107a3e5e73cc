// Names and JSON forms of the attribute data types.
#include "quenby/attribute_datatype.hpp"

#include <array>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <utility>

#include "json_texts.hpp"

namespace quenby {
namespace {

// Converts attribute data types to and from their names, with one table serving both directions.
// Reading accepts a plain string or an object with a single key, while writing produces the string
// form only. The nlohmann serializer at the end wraps the same two functions, turning a returned
// error text into an exception.
constexpr std::array<std::pair<AttributeDatatype, std::string_view>, 6> names = {{
    {AttributeDatatype::Int, "Int"},
    {AttributeDatatype::Float, "Float"},
    {AttributeDatatype::Bool, "Bool"},
    {AttributeDatatype::String, "String"},
    {AttributeDatatype::Color, "Color"},
    {AttributeDatatype::Constrained, "Constrained"},
}};

std::expected<AttributeDatatype, std::string> from_name(std::string_view name) {
  for (const auto& [datatype, datatype_name] : names) {
    if (datatype_name == name) return datatype;
  }
  // The names are spelled out again in this text, so a change to the table has to be made here
  // too.
  return std::unexpected(
      "unknown variant `" + std::string(name) +
      "`, expected one of `Int`, `Float`, `Bool`, `String`, `Color`, `Constrained`");
}

}  // namespace

std::string_view attribute_datatype_name(AttributeDatatype datatype) {
  for (const auto& [known, name] : names) {
    if (known == datatype) return name;
  }
  return "Int";
}

nlohmann::json attribute_datatype_to_json(AttributeDatatype datatype) {
  return std::string(attribute_datatype_name(datatype));
}

std::expected<AttributeDatatype, std::string> attribute_datatype_from_json(
    const nlohmann::json& value) {
  if (value.is_string()) return from_name(value.get_ref<const std::string&>());
  if (!value.is_object()) return std::unexpected(json_texts::invalid_type(value, "string or map"));
  // Both the empty object and one with several keys stop here, so begin() below points at the one
  // member.
  if (value.size() != 1) {
    return std::unexpected(json_texts::invalid_value(value, "map with a single key"));
  }
  const auto member = value.begin();
  auto datatype = from_name(member.key());
  // {"Int": null} reads as Int and {"Int": 3} is a type error; with an unknown key the name error
  // is returned, whatever the value.
  if (datatype && !member.value().is_null()) {
    return std::unexpected(json_texts::invalid_type(member.value(), "unit"));
  }
  return datatype;
}

}  // namespace quenby

namespace nlohmann {

void adl_serializer<kel3_api::AttributeDatatype>::to_json(json& out,
                                                          kel3_api::AttributeDatatype datatype) {
  out = quenby::attribute_datatype_to_json(datatype);
}

void adl_serializer<kel3_api::AttributeDatatype>::from_json(const json& in,
                                                            kel3_api::AttributeDatatype& datatype) {
  auto read = quenby::attribute_datatype_from_json(in);
  // A from_json hook has no error return, so failure is thrown; datatype is then left unassigned.
  if (!read) throw std::invalid_argument(read.error());
  datatype = *read;
}

}  // namespace nlohmann
