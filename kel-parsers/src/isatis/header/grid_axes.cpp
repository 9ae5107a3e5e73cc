// Axis vectors and property types derived from the header records.
#include "kel_parsers/isatis/grid_axes.hpp"

#include <cmath>

#include "kel_helper/floats.hpp"

namespace kel_parsers::isatis {
namespace {

// Turns header definitions into axis vectors and property types. grid_axes rotates the three cell
// steps by the header's angles, taking absent values as zero. The other two functions pick a type
// from a field's kind and format: numbers that are not Integer become Float64 in
// header_field_properties but Float32 in import_value_kind.
constexpr double radians_per_degree = 0.017453292519943295;

// Exactly zero when within the tolerance, so right angles give axis-aligned vectors.
double snapped(double value) {
  return kel_helper::floats::approx_eq(value, 0.0) ? 0.0 : value;
}

kel_geometry::Vec3 scaled(double factor, double u, double v, double w) {
  return {factor * u, factor * v, factor * w};
}

}  // namespace

// The vectors are the columns of Rz(theta) * Ry(phi) * Rx(psi), with the angles in degrees, each
// scaled by its own cell size. With theta 90 and the other angles 0, the x step becomes (0, dx,
// 0), the y step (-dy, 0, 0) and the z step stays (0, 0, dz).
std::array<kel_geometry::Vec3, 3> grid_axes(const GridDefinition& grid) {
  const double a = grid.theta.value_or(0.0) * radians_per_degree;
  const double b = grid.phi.value_or(0.0) * radians_per_degree;
  const double c = grid.psi.value_or(0.0) * radians_per_degree;
  const double sa = snapped(std::sin(a)), ca = snapped(std::cos(a));
  const double sb = snapped(std::sin(b)), cb = snapped(std::cos(b));
  const double sc = snapped(std::sin(c)), cc = snapped(std::cos(c));
  const double dx = grid.dx.value_or(0.0);
  const double dy = grid.dy.value_or(0.0);
  const double dz = grid.dz.value_or(0.0);
  return {scaled(dx, ca * cb, sa * cb, -sb),
          scaled(dy, ca * sb * sc - sa * cc, sa * sb * sc + ca * cc, cb * sc),
          scaled(dz, ca * sb * cc + sa * sc, sa * sb * cc - ca * sc, cb * cc)};
}

std::vector<HeaderProperty> header_field_properties(const std::vector<FieldDefinition>& fields) {
  std::vector<HeaderProperty> properties;
  properties.reserve(4);
  for (const FieldDefinition& field : fields) {
    // A valid field must have a name, since the name is dereferenced below without a test.
    if (!field.is_valid()) continue;
    PropertyType type = PropertyType::Float64;
    if (field.type == FieldType::Alpha) {
      type = PropertyType::String;
    } else if (field.type == FieldType::Numeric && field.f_type == FieldFormat::Integer) {
      type = PropertyType::Int64;
    }
    properties.push_back({*field.name, type, false});
  }
  return properties;
}

PropertyType import_value_kind(bool is_alpha, FieldFormat format) {
  if (is_alpha) return PropertyType::String;
  return format == FieldFormat::Integer ? PropertyType::Int64 : PropertyType::Float32;
}

}  // namespace kel_parsers::isatis
