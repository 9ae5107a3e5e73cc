// Typed readings of the enumeration numbers that wire records hold. Records keep the number as
// received, so a number the server sends from a newer schema survives; these conversions say
// whether it names a variant.
#pragma once

#include <google/protobuf/generated_enum_reflection.h>

#include <cstdint>
#include <optional>
#include <string>

#include "kel_feature_class.pb.h"
#include "kel_feature_description.pb.h"
#include "kel_geometry_records.pb.h"
#include "kel_records.pb.h"

namespace kel_network {

// The variant a number names, or nothing.
template <class Enum>
[[nodiscard]] std::optional<Enum> enum_from_i32(std::int32_t number) {
  const auto* descriptor = google::protobuf::GetEnumDescriptor<Enum>();
  if (descriptor->FindValueByNumber(number) == nullptr) return std::nullopt;
  return static_cast<Enum>(number);
}

// The variant a number names, or the variant numbered 0.
template <class Enum>
[[nodiscard]] Enum enum_or_default(std::int32_t number) {
  return enum_from_i32<Enum>(number).value_or(static_cast<Enum>(0));
}

// The variant's name as users read it, or the decimal number when it names none.
[[nodiscard]] std::string enum_value_text(const google::protobuf::EnumDescriptor& descriptor,
                                          std::int32_t number);

template <class Enum>
[[nodiscard]] std::string enum_value_text(std::int32_t number) {
  return enum_value_text(*google::protobuf::GetEnumDescriptor<Enum>(), number);
}

[[nodiscard]] std::optional<proto::GeometryType> geometry_type_from_i32(std::int32_t number);
[[nodiscard]] std::optional<proto::PropertyDatatype> property_datatype_from_i32(
    std::int32_t number);
[[nodiscard]] std::optional<proto::Right> right_from_i32(std::int32_t number);
[[nodiscard]] std::optional<proto::LockState> enum3_from_i32(std::int32_t number);

// The six-valued enumerations (FeatureClassTag, AttributeType, ConstrainedInfo).
template <class Enum>
[[nodiscard]] std::optional<Enum> enum6_from_i32(std::int32_t number) {
  return enum_from_i32<Enum>(number);
}

// The two-valued enumerations (LinkTargetType, PropertyLocation, PropertyAlignment).
template <class Enum>
[[nodiscard]] std::optional<Enum> enum2_from_i32(std::int32_t number) {
  return enum_from_i32<Enum>(number);
}

// The class's geometry type, PointSet when the stored number names none.
[[nodiscard]] proto::GeometryType geometry_type_or_default(
    const proto::FeatureClassDescription& description);
[[nodiscard]] proto::GeometryType geometry_type_or_default(
    const proto::SimpleFeatureClassDescription& description);

// Typed readings with the variant numbered 0 for an unknown number.
[[nodiscard]] proto::AttributeType attribute_type_or_default(
    const proto::FeatureAttributeDescription& description);
[[nodiscard]] proto::AttributeType key_datatype_or_default(const proto::TableDescription& table);

}  // namespace kel_network
