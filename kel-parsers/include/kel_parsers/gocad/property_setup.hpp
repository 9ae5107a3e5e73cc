// The properties a GOCAD mesh object's parts carry: one per component of each declared property.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "kel_geometry/error.hpp"
#include "kel_geometry/properties.hpp"
#include "kel_parsers/gocad/mesh_properties.hpp"
#include "kel_parsers/lib/property_type.hpp"
#include "kel_parsers/lib/reader_import_options.hpp"

namespace kel_parsers::gocad {

// "vel" for component 0, "vel_<c>" for the others.
std::string component_name(const std::string& property, std::size_t component);

// One property per component, in PROPERTIES order. An undeclared component is Int64 when the
// file stores integers and Float64 otherwise; a declared one takes the declared type after the
// type and name checks (the first declaration of the property's name counts). Appends one
// (no-data value, float flag) pair per component to the object's no-data table.
[[nodiscard]] std::expected<std::vector<kel_geometry::GeometryProperty>, kel_geometry::ErrorReport>
init_mesh_properties(MeshPropertyDecls& decls, const std::vector<DeclaredProperty>& declarations);

}  // namespace kel_parsers::gocad
