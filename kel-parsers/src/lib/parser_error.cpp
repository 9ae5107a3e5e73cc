// Display and debugging texts of ParserError.
#include "kel_parsers/lib/parser_error.hpp"

#include <fmt/format.h>

namespace kel_parsers {
namespace {

using namespace parser_errors;

// Turns the alternative held in a ParserError into text, once for display and once for debugging.
// Two function objects carry an overload for each alternative, and the two functions at the end
// hand one of them to std::visit, which picks the overload by the type held at that moment.
// Neither object has a catch-all overload, so a new alternative does not compile until both can
// accept it. No state is shared between calls.
struct DisplayText {
  std::string operator()(const InvalidSyntax& e) const {
    return fmt::format("invalid syntax: '{}' ", e.t);
  }
  std::string operator()(const InvalidFile& e) const {
    return fmt::format("invalid file : '{}'", e.filename);
  }
  std::string operator()(const InvalidGeometry& e) const {
    return fmt::format("File (type: {}) cannot be parsed into a valid geometry: {}.", e.f_type,
                       e.msg);
  }
  std::string operator()(const IncompleteFile&) const { return "The ifle is incomplete"; }
  std::string operator()(const VoxetNotOrthogonal&) const {
    return "Voxet axes are not orthogonal! Non-Orthogonal Voxets are not supported currently.";
  }
  std::string operator()(const OneDimensionalVoxet&) const {
    return "One dimensional grids are not yet supported.";
  }
  std::string operator()(const BrokenGSurf& e) const { return "GSurf is broken: " + e.msg; }
  std::string operator()(const IncompatibleProperties& e) const {
    return "Incompatible properties: " + e.msg;
  }
  std::string operator()(const IncompatibleZAxis& e) const {
    return fmt::format(
        "Z-axis type is incompatible with geometry, parsing options or feature class: {}.", e.msg);
  }
};

// In these format strings {{ and }} stand for literal braces, and {:?} writes a string quoted and
// escaped, so that quotes and line breaks inside it stay visible. A msg of a"b comes out as
// BrokenGSurf { msg: "a\"b" }. Alternatives without data give their bare name.
struct DebugText {
  std::string operator()(const InvalidSyntax& e) const {
    return fmt::format("InvalidSyntax {{ t: {:?} }}", e.t);
  }
  std::string operator()(const InvalidFile& e) const {
    return fmt::format("InvalidFile {{ filename: {:?} }}", e.filename);
  }
  std::string operator()(const InvalidGeometry& e) const {
    return fmt::format("InvalidGeometry {{ f_type: {:?}, msg: {:?} }}", e.f_type, e.msg);
  }
  std::string operator()(const IncompleteFile&) const { return "IncompleteFile"; }
  std::string operator()(const VoxetNotOrthogonal&) const { return "VoxetNotOrthogonal"; }
  std::string operator()(const OneDimensionalVoxet&) const { return "OneDimensionalVoxet"; }
  std::string operator()(const BrokenGSurf& e) const {
    return fmt::format("BrokenGSurf {{ msg: {:?} }}", e.msg);
  }
  std::string operator()(const IncompatibleProperties& e) const {
    return fmt::format("IncompatibleProperties {{ msg: {:?} }}", e.msg);
  }
  std::string operator()(const IncompatibleZAxis& e) const {
    return fmt::format("IncompatibleZAxis {{ msg: {:?} }}", e.msg);
  }
};

}  // namespace

// Like debug_text, this throws std::bad_variant_access if the variant holds no value.
std::string display_text(const ParserError& error) {
  return std::visit(DisplayText{}, error.error);
}

std::string debug_text(const ParserError& error) {
  return std::visit(DebugText{}, error.error);
}

}  // namespace kel_parsers
