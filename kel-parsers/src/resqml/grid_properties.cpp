// Continuous and categorical cell properties of a grid.
#include "grid_properties.hpp"

#include <algorithm>
#include <map>
#include <string>

#include "grid_arrays.hpp"

namespace kel_parsers::resqml::detail {
namespace {

using kel_geometry::ErrorReport;
using kel_geometry::PropertyValue;

const StringTableLookup* string_table(const CategoricalProperty& property,
                                      const ResqmlObjectMap& objects) {
  const auto found = objects.find(property.lookup.uuid);
  if (found == objects.end()) return nullptr;
  return std::get_if<StringTableLookup>(&found->second.object);
}

template <typename Object>
void collect(std::span<const Relationship> relationships, const ResqmlObjectMap& objects,
             std::vector<const Object*>& into) {
  for (const Relationship& relationship : relationships) {
    const auto uuid = relationship.id.uuid();
    if (!uuid) continue;
    const auto found = objects.find(*uuid);
    if (found == objects.end()) continue;
    const auto* object = std::get_if<Object>(&found->second.object);
    // Writers list one relationship more than once; the object is still one column.
    if (object != nullptr && std::find(into.begin(), into.end(), object) == into.end()) {
      into.push_back(object);
    }
  }
}

ErrorReport incompatible() {
  return ErrorReport::message("Incompatible dataset");
}

// The first patch's values, from the HDF5 file or as one value for every cell.
template <typename T>
std::expected<CellValues<T>, ErrorReport> cell_values(const std::vector<PatchOfValues>& patches,
                                                      const Hdf5File& file,
                                                      const GridLayout& layout) {
  if (patches.empty()) return std::unexpected(ErrorReport::message("Property has no values"));
  const ValueArray& values = patches.front().values;
  if (const auto* array = std::get_if<Hdf5Array>(&values)) {
    auto dataset = [&] {
      if constexpr (std::is_same_v<T, double>) {
        return open_double_hdf5_array(*array, file);
      } else {
        return open_integer_hdf5_array(*array, file);
      }
    }();
    if (!dataset) return std::unexpected(std::move(dataset.error()));
    return CellValues<T>::read(*dataset, layout, "Property values");
  }
  if constexpr (std::is_same_v<T, double>) {
    if (const auto* constant = std::get_if<DoubleConstantArray>(&values)) {
      return CellValues<T>::constant(constant->value);
    }
  } else {
    if (const auto* constant = std::get_if<IntegerConstantArray>(&values)) {
      return CellValues<T>::constant(constant->value);
    }
  }
  return std::unexpected(incompatible());
}

template <typename ValueOf>
std::expected<void, ErrorReport> add_cells(kel_geometry::GeometryCollection& collection,
                                           std::size_t position, const GridLayout& layout,
                                           ValueOf value_of) {
  for (std::int64_t k = 0; k < layout.nk; ++k) {
    for (std::int64_t j = 0; j < layout.nj; ++j) {
      for (std::int64_t i = 0; i < layout.ni; ++i) {
        if (auto added = collection.add_property_value(position, value_of(i, j, k)); !added) {
          return std::unexpected(std::move(added.error()));
        }
      }
    }
  }
  return {};
}

// Integer codes, translated through `table` when there is one; a code equal to the array's
// null value, or one the table lacks, is a missing value.
std::expected<void, ErrorReport> add_codes(kel_geometry::GeometryCollection& collection,
                                           std::size_t position,
                                           const std::vector<PatchOfValues>& patches,
                                           const StringTableLookup* table, const Hdf5File& file,
                                           const GridLayout& layout) {
  auto values = cell_values<std::int64_t>(patches, file, layout);
  if (!values) return std::unexpected(std::move(values.error()));
  const auto* array = std::get_if<Hdf5Array>(&patches.front().values);
  // Kept apart from its optional: GCC cannot see that the optional's value is read only when
  // it is set.
  const bool has_null = array != nullptr && array->null_value.has_value();
  const std::int64_t null_code = has_null ? *array->null_value : 0;
  const auto is_null = [=](std::int64_t code) { return has_null && code == null_code; };
  if (table == nullptr) {
    return add_cells(collection, position, layout, [&](auto i, auto j, auto k) {
      const std::int64_t code = values->at(i, j, k);
      return kel_geometry::property_value_int(is_null(code) ? std::nullopt : std::optional(code));
    });
  }
  std::map<std::int64_t, std::string> texts;
  for (const auto& entry : table->value) texts.insert_or_assign(entry.key, entry.value);
  return add_cells(collection, position, layout, [&](auto i, auto j, auto k) {
    const std::int64_t code = values->at(i, j, k);
    const auto text = texts.find(code);
    if (is_null(code) || text == texts.end()) {
      return kel_geometry::property_value_string(std::nullopt);
    }
    return kel_geometry::property_value_string(text->second);
  });
}

}  // namespace

RelatedObjects related_objects(std::span<const Relationship> relationships,
                               const ResqmlObjectMap& objects) {
  RelatedObjects related;
  collect(relationships, objects, related.continuous);
  collect(relationships, objects, related.categorical);
  collect(relationships, objects, related.discrete);
  collect(relationships, objects, related.sub_representations);
  return related;
}

std::vector<kel_geometry::GeometryProperty> property_columns(const RelatedObjects& related,
                                                             const ResqmlObjectMap& objects) {
  using kel_geometry::PropertyAlignment;
  using kel_geometry::PropertyType;
  std::vector<kel_geometry::GeometryProperty> columns;
  for (const auto* property : related.continuous) {
    columns.push_back(kel_geometry::new_geometry_property(
        property->citation.title, PropertyType::Float64, PropertyAlignment::CellAligned));
  }
  for (const auto* property : related.categorical) {
    const PropertyType type =
        string_table(*property, objects) != nullptr ? PropertyType::String : PropertyType::Int;
    columns.push_back(kel_geometry::new_geometry_property(property->citation.title, type,
                                                          PropertyAlignment::CellAligned));
  }
  for (const auto* property : related.discrete) {
    columns.push_back(kel_geometry::new_geometry_property(
        property->citation.title, PropertyType::Int, PropertyAlignment::CellAligned));
  }
  return columns;
}

std::expected<void, ErrorReport> add_property_values(kel_geometry::GeometryCollection& collection,
                                                     const RelatedObjects& related,
                                                     const ResqmlObjectMap& objects,
                                                     const Hdf5File& file,
                                                     const GridLayout& layout) {
  std::size_t position = 0;
  for (const auto* property : related.continuous) {
    auto values = cell_values<double>(property->patch_of_values, file, layout);
    if (!values) return std::unexpected(std::move(values.error()));
    // Not-a-number stays a present value: the file gives no null value for floats.
    auto added = add_cells(collection, position++, layout, [&](auto i, auto j, auto k) {
      return kel_geometry::property_value_float64(values->at(i, j, k));
    });
    if (!added) return added;
  }
  for (const auto* property : related.categorical) {
    auto added = add_codes(collection, position++, property->patch_of_values,
                           string_table(*property, objects), file, layout);
    if (!added) return added;
  }
  for (const auto* property : related.discrete) {
    auto added =
        add_codes(collection, position++, property->patch_of_values, nullptr, file, layout);
    if (!added) return added;
  }
  return {};
}

}  // namespace kel_parsers::resqml::detail
