// The cell properties of a grid: which objects they are, the columns they become, their values.
#pragma once

#include <expected>
#include <span>
#include <vector>

#include "kel_geometry/geometry_collection.hpp"
#include "kel_geometry/properties.hpp"
#include "kel_parsers/resqml/grid_layout.hpp"
#include "kel_parsers/resqml/hdf5_arrays.hpp"
#include "kel_parsers/resqml/package.hpp"

namespace kel_parsers::resqml::detail {

// The objects a grid's own relationships name, each list in relationship order and each object
// once, however many relationships name it. Nothing else ties an object to the grid.
struct RelatedObjects {
  std::vector<const ContinuousProperty*> continuous;
  std::vector<const CategoricalProperty*> categorical;
  std::vector<const DiscreteProperty*> discrete;
  std::vector<const SubRepresentation*> sub_representations;
};

[[nodiscard]] RelatedObjects related_objects(std::span<const Relationship> relationships,
                                             const ResqmlObjectMap& objects);

// One cell-aligned column per property: the continuous ones as 64-bit floats, then the
// categorical ones as strings when their lookup is a string table of the package, else integers,
// then the discrete ones as integers.
[[nodiscard]] std::vector<kel_geometry::GeometryProperty> property_columns(
    const RelatedObjects& related, const ResqmlObjectMap& objects);

// Adds every property's values cell by cell (k, then j, then i fastest), in column order.
[[nodiscard]] std::expected<void, kel_geometry::ErrorReport> add_property_values(
    kel_geometry::GeometryCollection& collection, const RelatedObjects& related,
    const ResqmlObjectMap& objects, const Hdf5File& file, const GridLayout& layout);

}  // namespace kel_parsers::resqml::detail
