// The error of all file readers, with the texts the user reads.
//
// Readers never return a bare ParserError: they wrap it into the ErrorReport of the geometry
// library (report_from_parser_error), which also carries plain messages and the typed errors of
// other libraries (GeometryError, I/O errors, later the API client's and the upload's errors)
// with their own display texts.
#pragma once

#include <source_location>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "kel_geometry/error.hpp"

namespace kel_parsers {

namespace parser_errors {
struct InvalidSyntax {
  std::string t;
  bool operator==(const InvalidSyntax&) const = default;
};
// `filename` holds a whole explanatory text, e.g. a path followed by " not found".
struct InvalidFile {
  std::string filename;
  bool operator==(const InvalidFile&) const = default;
};
struct InvalidGeometry {
  std::string f_type;
  std::string msg;
  bool operator==(const InvalidGeometry&) const = default;
};
struct IncompleteFile {
  bool operator==(const IncompleteFile&) const = default;
};
struct VoxetNotOrthogonal {
  bool operator==(const VoxetNotOrthogonal&) const = default;
};
struct OneDimensionalVoxet {
  bool operator==(const OneDimensionalVoxet&) const = default;
};
struct BrokenGSurf {
  std::string msg;
  bool operator==(const BrokenGSurf&) const = default;
};
struct IncompatibleProperties {
  std::string msg;
  bool operator==(const IncompatibleProperties&) const = default;
};
struct IncompatibleZAxis {
  std::string msg;
  bool operator==(const IncompatibleZAxis&) const = default;
};
}  // namespace parser_errors

// The nine cases in their fixed order; the variant index is the case number.
using ParserErrorCase =
    std::variant<parser_errors::InvalidSyntax, parser_errors::InvalidFile,
                 parser_errors::InvalidGeometry, parser_errors::IncompleteFile,
                 parser_errors::VoxetNotOrthogonal, parser_errors::OneDimensionalVoxet,
                 parser_errors::BrokenGSurf, parser_errors::IncompatibleProperties,
                 parser_errors::IncompatibleZAxis>;

struct ParserError {
  ParserErrorCase error;

  template <typename Case>
  requires std::is_constructible_v<ParserErrorCase, Case> ParserError(Case c)
      : error(std::move(c)) {}

  std::size_t case_number() const { return error.index(); }
  template <typename Case>
  const Case* get_if() const {
    return std::get_if<Case>(&error);
  }
  bool operator==(const ParserError&) const = default;
};

// The user's text, e.g. "invalid file : 'a.ts not found'".
std::string display_text(const ParserError& error);
// The case name and its fields by name, e.g. InvalidGeometry { f_type: "x", msg: "y" }.
std::string debug_text(const ParserError& error);

// The report through which a ParserError leaves a reader, remembering where it was raised.
[[nodiscard]] inline kel_geometry::ErrorReport report_from_parser_error(
    ParserError error, std::source_location where = std::source_location::current()) {
  return kel_geometry::ErrorReport::wrap(std::move(error), where);
}

}  // namespace kel_parsers
