// Typed property columns of a geometry, with their missing marks, and single property values.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kel_geometry/error.hpp"

namespace kel_geometry {

enum class PropertyAlignment : std::uint8_t { PointAligned, CellAligned };

// The value type codes shared by the columns, the values and the upload.
enum class PropertyType : std::uint8_t {
  Int = 0,
  Float64 = 1,
  Float32 = 2,
  Bool = 3,
  String = 4,
  VecInt = 5,
  VecFloat64 = 6,
  VecFloat32 = 7,
  VecBool = 8,
};

// A number column: a missing value is stored as 0 with its mark set; both lists grow together.
template <typename T>
struct NumericColumn {
  std::vector<T> values;
  std::vector<bool> missing;
  bool operator==(const NumericColumn&) const = default;
};

// A column whose absent entries are the missing marks.
template <typename T>
using OptionalColumn = std::vector<std::optional<T>>;

// Exactly one of the nine columns, in PropertyType order.
using PropertyData =
    std::variant<NumericColumn<std::int64_t>, NumericColumn<double>, NumericColumn<float>,
                 OptionalColumn<bool>, OptionalColumn<std::string>,
                 OptionalColumn<std::vector<std::int64_t>>, OptionalColumn<std::vector<double>>,
                 OptionalColumn<std::vector<float>>, OptionalColumn<std::vector<bool>>>;

// One optional value of one of the nine types, in PropertyType order; absent means missing in
// the file.
using PropertyValue =
    std::variant<std::optional<std::int64_t>, std::optional<double>, std::optional<float>,
                 std::optional<bool>, std::optional<std::string>,
                 std::optional<std::vector<std::int64_t>>, std::optional<std::vector<double>>,
                 std::optional<std::vector<float>>, std::optional<std::vector<bool>>>;

PropertyValue property_value_int(std::optional<std::int64_t> value);
PropertyValue property_value_float64(std::optional<double> value);
PropertyValue property_value_float32(std::optional<float> value);
PropertyValue property_value_bool(std::optional<bool> value);
PropertyValue property_value_string(std::optional<std::string> value);

PropertyType property_type(const PropertyData& data);
PropertyType property_type(const PropertyValue& value);
// An empty column of the type.
PropertyData new_property_data(PropertyType type);
std::uint64_t property_len(const PropertyData& data);

struct GeometryProperty {
  PropertyAlignment alignment = PropertyAlignment::PointAligned;
  std::string name;
  PropertyData data;
  bool operator==(const GeometryProperty&) const = default;
};

GeometryProperty new_geometry_property(
    std::string name, PropertyType type,
    PropertyAlignment alignment = PropertyAlignment::PointAligned);

// Appends the value and gives its index; a value of another type than the column's is
// PropertyTypeMissmatch and changes nothing.
[[nodiscard]] std::expected<std::uint64_t, ErrorReport> push_property_value(PropertyData& column,
                                                                            PropertyValue value);

}  // namespace kel_geometry
