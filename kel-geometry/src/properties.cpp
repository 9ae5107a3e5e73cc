// Appending to a typed column: numbers keep a 0 placeholder and a mark, the rest keep absence.
#include "kel_geometry/properties.hpp"

#include <type_traits>

namespace kel_geometry {
namespace {

// Selects the alternative by position, not by type, so the call stays unambiguous even if two
// alternatives have the same type.
template <std::size_t I>
PropertyData empty_column() {
  return PropertyData(std::in_place_index<I>);
}

// Both vectors grow by one on each call, so missing[i] is the mark of values[i]. Pushing 5 and
// then nothing gives values {5, 0} and missing {false, true}; the second call returns 1, the row
// it filled.
template <typename T>
std::uint64_t append(NumericColumn<T>& column, std::optional<T>&& value) {
  column.values.push_back(value.value_or(T{}));
  column.missing.push_back(!value.has_value());
  return column.values.size() - 1;
}

// Absence is stored in the element itself, so a row without a value still takes a place and later
// rows keep their numbers.
template <typename T>
std::uint64_t append(OptionalColumn<T>& column, std::optional<T>&& value) {
  column.push_back(std::move(value));
  return column.size() - 1;
}

// std::get needs a constant index, so the recursion compares the run-time index with I = 0, 1, 2
// and so on until they match. The column must hold the same index as the value, otherwise std::get
// throws; push_property_value checks that first.
template <std::size_t I = 0>
std::uint64_t append_at(PropertyData& column, PropertyValue& value) {
  if constexpr (I < std::variant_size_v<PropertyValue>) {
    if (value.index() == I) return append(std::get<I>(column), std::move(std::get<I>(value)));
    return append_at<I + 1>(column, value);
  } else {
    // Ends the recursion past the last alternative; a value whose index matched has already
    // returned.
    return 0;
  }
}

}  // namespace

// The positions 0 to 4 in these five functions must agree with the columns in new_property_data,
// because push_property_value compares bare indices.
PropertyValue property_value_int(std::optional<std::int64_t> value) {
  return PropertyValue(std::in_place_index<0>, value);
}
PropertyValue property_value_float64(std::optional<double> value) {
  return PropertyValue(std::in_place_index<1>, value);
}
PropertyValue property_value_float32(std::optional<float> value) {
  return PropertyValue(std::in_place_index<2>, value);
}
PropertyValue property_value_bool(std::optional<bool> value) {
  return PropertyValue(std::in_place_index<3>, value);
}
PropertyValue property_value_string(std::optional<std::string> value) {
  return PropertyValue(std::in_place_index<4>, std::move(value));
}

// The cast reads the variant index as an enumerator, so the order of the alternatives and the
// enumerator values have to change together.
PropertyType property_type(const PropertyData& data) {
  return static_cast<PropertyType>(data.index());
}

PropertyType property_type(const PropertyValue& value) {
  return static_cast<PropertyType>(value.index());
}

PropertyData new_property_data(PropertyType type) {
  switch (type) {
    case PropertyType::Int:
      return empty_column<0>();
    case PropertyType::Float64:
      return empty_column<1>();
    case PropertyType::Float32:
      return empty_column<2>();
    case PropertyType::Bool:
      return empty_column<3>();
    case PropertyType::String:
      return empty_column<4>();
    case PropertyType::VecInt:
      return empty_column<5>();
    case PropertyType::VecFloat64:
      return empty_column<6>();
    case PropertyType::VecFloat32:
      return empty_column<7>();
    case PropertyType::VecBool:
      return empty_column<8>();
  }
  // Reached only for a number that is none of the enumerators above; it yields an Int column.
  return empty_column<0>();
}

// Columns with a values member are measured by it, the others directly. Rows without a value count
// too, since append stores an entry for them.
std::uint64_t property_len(const PropertyData& data) {
  return std::visit(
      [](const auto& column) -> std::uint64_t {
        if constexpr (requires { column.values; }) {
          return column.values.size();
        } else {
          return column.size();
        }
      },
      data);
}

GeometryProperty new_geometry_property(std::string name, PropertyType type,
                                       PropertyAlignment alignment) {
  return GeometryProperty{alignment, std::move(name), new_property_data(type)};
}

// The types are compared before anything is touched, so a mismatch leaves the column as it was. On
// success the result is the zero-based row of the new value.
std::expected<std::uint64_t, ErrorReport> push_property_value(PropertyData& column,
                                                              PropertyValue value) {
  if (column.index() != value.index()) {
    return std::unexpected(ErrorReport(geometry_errors::PropertyTypeMissmatch{}));
  }
  return append_at(column, value);
}

}  // namespace kel_geometry
