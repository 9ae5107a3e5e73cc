// Properties of GOCAD mesh objects, component by component.
#include "kel_parsers/gocad/property_setup.hpp"

#include <algorithm>

#include "kel_parsers/lib/property_checks.hpp"

namespace kel_parsers::gocad {

// Expands each declared property into one geometry property per component and settles its value
// type. Component names come from the property name with a numeric suffix from the second
// component on, such as "v", "v_1", "v_2". A caller's declaration may override the type, after
// checks on type and name.
std::string component_name(const std::string& property, std::size_t component) {
  return component == 0 ? property : property + "_" + std::to_string(component);
}

std::expected<std::vector<kel_geometry::GeometryProperty>, kel_geometry::ErrorReport>
init_mesh_properties(MeshPropertyDecls& decls, const std::vector<DeclaredProperty>& declarations) {
  const std::size_t count = std::min({decls.names.size(), decls.esizes.size(),
                                      decls.float_flags.size(), decls.no_data_values.size()});
  std::vector<kel_geometry::GeometryProperty> properties;
  for (std::size_t p = 0; p < count; ++p) {
    const std::string& name = decls.names[p];
    const bool is_float = decls.float_flags[p];
    const PropertyType native = is_float ? PropertyType::Float32 : PropertyType::Int64;
    // Looked up by the property's own name, not a component's, so one declaration serves all its
    // components.
    const auto declared = std::find_if(declarations.begin(), declarations.end(),
                                       [&](const DeclaredProperty& d) { return d.name == name; });
    for (std::size_t c = 0; c < decls.esizes[p]; ++c) {
      const std::string component = component_name(name, c);
      PropertyType type = is_float ? PropertyType::Float64 : PropertyType::Int64;
      if (declared != declarations.end()) {
        // The check uses Float32 for float storage, although an undeclared float property gets
        // Float64.
        if (auto fits = check_property_type(*declared, native); !fits) {
          return std::unexpected(std::move(fits.error()));
        }
        if (auto named = check_property_name(*declared, component); !named) {
          return std::unexpected(std::move(named.error()));
        }
        type = declared->property_type;
      }
      properties.push_back(
          kel_geometry::new_geometry_property(component, geometry_value_type(type)));
      // Repeated for each component to stay in step with the returned list; a second call on the
      // same decls would append again.
      decls.component_no_data.emplace_back(decls.no_data_values[p], is_float);
    }
  }
  return properties;
}

}  // namespace kel_parsers::gocad
