// What the import and the header inspection derive from the parsed header records: the grid's
// axis vectors and the property types of its fields.
#pragma once

#include <array>
#include <vector>

#include "kel_geometry/records.hpp"
#include "kel_parsers/isatis/header_records.hpp"
#include "kel_parsers/lib/file_header.hpp"
#include "kel_parsers/lib/property_type.hpp"

namespace kel_parsers::isatis {

// The cell edges u, v, w in map coordinates: the columns of Rz(theta)·Ry(phi)·Rx(psi) scaled by
// dx, dy, dz. Absent angles and steps count as 0; sines and cosines within the tolerance of 0
// are exactly 0, so a right angle gives exact zeros.
[[nodiscard]] std::array<kel_geometry::Vec3, 3> grid_axes(const GridDefinition& grid);

// One property per valid field, in the given order: String for alpha, Int64 for numeric
// Integer, Float64 otherwise (numeric of another or no format, no type).
[[nodiscard]] std::vector<HeaderProperty> header_field_properties(
    const std::vector<FieldDefinition>& fields);

// The type a field's values arrive in, for the check against a declared property: String for
// alpha, Int64 for Integer, Float32 for any other format.
[[nodiscard]] PropertyType import_value_kind(bool is_alpha, FieldFormat format);

}  // namespace kel_parsers::isatis
