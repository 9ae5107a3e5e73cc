// Property types as the readers announce them and as the geometry model stores them.
#include "kel_parsers/lib/property_type.hpp"

namespace kel_parsers {

// Translates the readers' property types into those of the geometry model, one to one; only the
// integer types change their name, Int64 to Int and VecInt64 to VecInt.
kel_geometry::PropertyType geometry_value_type(PropertyType type) {
  switch (type) {
    case PropertyType::Int64:
      return kel_geometry::PropertyType::Int;
    case PropertyType::Float32:
      return kel_geometry::PropertyType::Float32;
    case PropertyType::Float64:
      return kel_geometry::PropertyType::Float64;
    case PropertyType::Bool:
      return kel_geometry::PropertyType::Bool;
    case PropertyType::String:
      return kel_geometry::PropertyType::String;
    case PropertyType::VecInt64:
      return kel_geometry::PropertyType::VecInt;
    case PropertyType::VecFloat32:
      return kel_geometry::PropertyType::VecFloat32;
    case PropertyType::VecFloat64:
      return kel_geometry::PropertyType::VecFloat64;
    case PropertyType::VecBool:
      return kel_geometry::PropertyType::VecBool;
  }
  // Reached only by a value that no case lists. Without a default label, compilers can warn when
  // an enumerator has no case; it would otherwise end up here as Float64.
  return kel_geometry::PropertyType::Float64;
}

}  // namespace kel_parsers
