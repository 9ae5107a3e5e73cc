// Vector arithmetic in the exact order of operations peers use, and the colour constructors.
#include "kel_geometry/records.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <optional>

#include "kel_helper/float_text.hpp"

namespace kel_geometry {
namespace {

using kel_helper::float_text;

// Gives the digit's worth from its distance to the start of its range: 'b' is 1 past 'a', so 11.
std::optional<std::uint8_t> hex_digit(char c) {
  if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
  return std::nullopt;
}

// The ordinary unsigned parse of a two-character group: a leading "+" is skipped.
std::optional<std::uint8_t> parse_hex_byte(std::string_view group) {
  // The size test keeps a lone "+" from turning into an empty group that would read as 0. "+7"
  // gives 7, while "++" leaves a "+" that hex_digit refuses.
  if (group.size() > 1 && group.front() == '+') group.remove_prefix(1);
  unsigned value = 0;
  for (char c : group) {
    const auto digit = hex_digit(c);
    if (!digit) return std::nullopt;
    value = value * 16 + *digit;
  }
  // Two digits reach at most 15 * 16 + 15 = 255, so the cast loses nothing.
  return static_cast<std::uint8_t>(value);
}

}  // namespace

// Floating-point addition is not associative: regrouping the sum can change the last bits of the
// result.
double vec3_length(const Vec3& v) {
  return std::sqrt((v.u * v.u + v.v * v.v) + v.w * v.w);
}

double vec3_dot(const Vec3& a, const Vec3& b) {
  return (a.u * b.u + a.v * b.v) + a.w * b.w;
}

// The order of the arguments sets the sign: (1, 0, 0) with (0, 1, 0) gives (0, 0, 1), and swapped
// gives w = -1.
Vec3 vec3_cross(const Vec3& a, const Vec3& b) {
  return {a.v * b.w - a.w * b.v, a.w * b.u - a.u * b.w, a.u * b.v - a.v * b.u};
}

// The length is not tested: for a zero vector IEEE division 0 / 0 makes the components NaN, and no
// error is reported.
Vec3 vec3_normalize(const Vec3& v) {
  const double length = vec3_length(v);
  return {v.u / length, v.v / length, v.w / length};
}

Color color_white() {
  return Color{1.0f, 1.0f, 1.0f, 1.0f};
}

// Alpha is the first field of Color, so the opaque 1.0 comes before red. The components are stored
// as given, without clamping.
Color color_from_rgb(float r, float g, float b) {
  return Color{1.0f, r, g, b};
}

// Accepts only "#" and three two-character groups, and scales each byte by 255: "#ff8000" becomes
// red 1.0, green 128 / 255 or about 0.502, blue 0.0, with alpha 1.0. Each failure reports the
// whole text, not the group that failed.
std::expected<Color, ErrorReport> color_from_hex(std::string_view text) {
  auto invalid = [&] {
    return std::unexpected(ErrorReport(geometry_errors::InvalidHex{std::string(text)}));
  };
  if (text.size() != 7 || text.front() != '#') return invalid();
  // The size above counts bytes, so seven bytes may hold fewer characters. The cast matters where
  // char is signed, as a negative value would never reach 0x80.
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return invalid();
  }
  const auto red = parse_hex_byte(text.substr(1, 2));
  if (!red) return invalid();
  const auto green = parse_hex_byte(text.substr(3, 2));
  if (!green) return invalid();
  const auto blue = parse_hex_byte(text.substr(5, 2));
  if (!blue) return invalid();
  return Color{1.0f, static_cast<float>(*red) / 255.0f, static_cast<float>(*green) / 255.0f,
               static_cast<float>(*blue) / 255.0f};
}

// Doubled braces are how fmt writes a literal brace.
std::string debug_text(const Point& p) {
  return fmt::format("Point {{ x: {}, y: {}, z: {} }}", float_text(p.x), float_text(p.y),
                     float_text(p.z));
}

std::string debug_text(const Vec3& v) {
  return fmt::format("Vec3 {{ u: {}, v: {}, w: {} }}", float_text(v.u), float_text(v.v),
                     float_text(v.w));
}

std::string debug_text(const BoundingBox& box) {
  return fmt::format("BoundingBox {{ o: {}, u: {}, v: {}, w: {} }}", debug_text(box.o),
                     debug_text(box.u), debug_text(box.v), debug_text(box.w));
}

std::string debug_text(const Color& color) {
  return fmt::format("Color {{ a: {}, r: {}, g: {}, b: {} }}", float_text(color.a),
                     float_text(color.r), float_text(color.g), float_text(color.b));
}

}  // namespace kel_geometry
