// Declared against delivered property types and names.
#include "kel_parsers/lib/property_checks.hpp"

#include <fmt/format.h>

#include "kel_parsers/lib/parser_error.hpp"

namespace kel_parsers {
namespace {

// Compares what was declared about a property with what was found, type and name separately. The
// public overloads for the two kinds of declaration only pick the member to compare and pass it to
// a shared helper, so both kinds follow the same rules and give the same messages. A match gives
// an empty success value; a mismatch gives an IncompatibleProperties error wrapped in a report.
std::expected<void, kel_geometry::ErrorReport> check_type(PropertyType declared,
                                                          PropertyType native) {
  if (property_type_accepts(declared, native)) return {};
  return std::unexpected(report_from_parser_error(parser_errors::IncompatibleProperties{
      fmt::format("Trying to parse a native {} property as {}. This is not permitted.",
                  name_of(native), name_of(declared))}));
}

// The comparison is exact, so "Depth" and "depth" do not match.
std::expected<void, kel_geometry::ErrorReport> check_name(std::string_view declared,
                                                          std::string_view found) {
  if (declared == found) return {};
  return std::unexpected(report_from_parser_error(parser_errors::IncompatibleProperties{
      fmt::format("Property names in crossparser do not match ({} vs {})", found, declared)}));
}

}  // namespace

// The relation is not symmetric, so the order of the arguments matters: native Float32 may be
// declared as Float64, but native Float64 may not be declared as Float32. Being accepted does not
// mean being lossless: Int64 passes as Float32, which holds every whole number only up to
// 16777216.
bool property_type_accepts(PropertyType declared, PropertyType native) {
  if (declared == native) return true;
  switch (native) {
    case PropertyType::Int64:
      return declared == PropertyType::Float32 || declared == PropertyType::Float64;
    case PropertyType::Float32:
      return declared == PropertyType::Int64 || declared == PropertyType::Float64;
    case PropertyType::Float64:
      return declared == PropertyType::Int64;
    // Bool, String and the vector types accept nothing but themselves, which the equality test
    // above has already settled.
    default:
      return false;
  }
}

std::expected<void, kel_geometry::ErrorReport> check_property_type(const HeaderProperty& declared,
                                                                   PropertyType native) {
  return check_type(declared.property_type, native);
}

std::expected<void, kel_geometry::ErrorReport> check_property_type(const DeclaredProperty& declared,
                                                                   PropertyType native) {
  return check_type(declared.property_type, native);
}

std::expected<void, kel_geometry::ErrorReport> check_property_name(const HeaderProperty& declared,
                                                                   std::string_view found) {
  return check_name(declared.name, found);
}

std::expected<void, kel_geometry::ErrorReport> check_property_name(const DeclaredProperty& declared,
                                                                   std::string_view found) {
  return check_name(declared.name, found);
}

}  // namespace kel_parsers
