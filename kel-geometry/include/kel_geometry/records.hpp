// The smallest geometric values: point, vector, oriented box and colour.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "kel_geometry/error.hpp"

namespace kel_geometry {

// A position in world coordinates.
struct Point {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
  bool operator==(const Point&) const = default;
};

// A direction or displacement; no unit length implied.
struct Vec3 {
  double u = 0.0;
  double v = 0.0;
  double w = 0.0;
  bool operator==(const Vec3&) const = default;
};

// Every point o + a*u + b*v + c*w with a, b, c in [0, 1]: u, v, w are full edge vectors.
struct BoundingBox {
  Point o;
  Vec3 u;
  Vec3 v;
  Vec3 w;
  bool operator==(const BoundingBox&) const = default;
};

// Alpha first. The server's colour message orders the same values r, g, b, a: map by name.
struct Color {
  float a = 0.0f;
  float r = 0.0f;
  float g = 0.0f;
  float b = 0.0f;
  bool operator==(const Color&) const = default;
};

double vec3_length(const Vec3& v);
double vec3_dot(const Vec3& a, const Vec3& b);
Vec3 vec3_cross(const Vec3& a, const Vec3& b);
// A zero vector gives three NaN components; callers that care test the length first.
Vec3 vec3_normalize(const Vec3& v);

Color color_white();
// Alpha 1.0; the components are taken unchanged, not clamped.
Color color_from_rgb(float r, float g, float b);
// "#RRGGBB" with hexadecimal digits in either case; anything else is InvalidHex with the text.
[[nodiscard]] std::expected<Color, ErrorReport> color_from_hex(std::string_view text);

// Type name and fields in declaration order, e.g. "Point { x: 1, y: 2.5, z: 0 }".
std::string debug_text(const Point& p);
std::string debug_text(const Vec3& v);
std::string debug_text(const BoundingBox& box);
std::string debug_text(const Color& color);

}  // namespace kel_geometry
