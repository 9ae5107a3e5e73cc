// Enumeration readings shared by the reply converters and the display forms.
#include "kel_network/enums.hpp"

#include <string_view>

namespace kel_network {

// Gives the name of a value as the debug form shows it, or the bare digits when the enumeration
// has no such number.
std::string enum_value_text(const google::protobuf::EnumDescriptor& descriptor,
                            std::int32_t number) {
  const auto* value = descriptor.FindValueByNumber(number);
  if (value == nullptr) return std::to_string(number);
  // Values that protoc would not take bare carry their enumeration's name in front.
  std::string_view name = value->name();
  // For an enumeration named Right, a value RightRead would be shortened to Read. The size check
  // keeps a value named exactly like its enumeration from becoming empty.
  if (name.starts_with(descriptor.name()) && name.size() > descriptor.name().size()) {
    name.remove_prefix(descriptor.name().size());
  }
  return std::string(name);
}

std::optional<proto::GeometryType> geometry_type_from_i32(std::int32_t number) {
  return enum_from_i32<proto::GeometryType>(number);
}

std::optional<proto::PropertyDatatype> property_datatype_from_i32(std::int32_t number) {
  return enum_from_i32<proto::PropertyDatatype>(number);
}

std::optional<proto::Right> right_from_i32(std::int32_t number) {
  return enum_from_i32<proto::Right>(number);
}

// Reads the number as a LockState; the return type tells this, not the name.
std::optional<proto::LockState> enum3_from_i32(std::int32_t number) {
  return enum_from_i32<proto::LockState>(number);
}

proto::GeometryType geometry_type_or_default(const proto::FeatureClassDescription& description) {
  return enum_or_default<proto::GeometryType>(description.type());
}

// Same reading as for FeatureClassDescription, so callers can pass either record.
proto::GeometryType geometry_type_or_default(
    const proto::SimpleFeatureClassDescription& description) {
  return enum_or_default<proto::GeometryType>(description.type());
}

proto::AttributeType attribute_type_or_default(
    const proto::FeatureAttributeDescription& description) {
  return enum_or_default<proto::AttributeType>(description.type());
}

// The datatype of a table's key is read as an AttributeType, like that of a feature attribute, and
// not as a PropertyDatatype.
proto::AttributeType key_datatype_or_default(const proto::TableDescription& table) {
  return enum_or_default<proto::AttributeType>(table.key_datatype());
}

}  // namespace kel_network
