// The errors of the geometry model and the report through which geometry operations return them.
#pragma once

#include <any>
#include <cstdint>
#include <source_location>
#include <string>
#include <utility>
#include <variant>

namespace kel_geometry {

namespace geometry_errors {
struct PropertyTypeMissmatch {
  bool operator==(const PropertyTypeMissmatch&) const = default;
};
struct StreamExhausted {
  bool operator==(const StreamExhausted&) const = default;
};
struct NotEnoughPointsForConcaveHull {
  bool operator==(const NotEnoughPointsForConcaveHull&) const = default;
};
struct PropertyNotFound {
  bool operator==(const PropertyNotFound&) const = default;
};
struct NamedPropertyNotFound {
  std::string name;
  bool operator==(const NamedPropertyNotFound&) const = default;
};
struct BrokenConcaveHull {
  bool operator==(const BrokenConcaveHull&) const = default;
};
struct NoPartsForCollection {
  std::string feature_name;
  std::int64_t feature_id = 0;
  bool operator==(const NoPartsForCollection&) const = default;
};
struct EmptyCollection {
  bool operator==(const EmptyCollection&) const = default;
};
struct InvalidRegionFlags {
  bool operator==(const InvalidRegionFlags&) const = default;
};
struct InvalidGridOrientation {
  bool operator==(const InvalidGridOrientation&) const = default;
};
struct InvalidSGrid {
  std::string msg;
  bool operator==(const InvalidSGrid&) const = default;
};
struct InvalidSGridPropertyOutputType {
  bool operator==(const InvalidSGridPropertyOutputType&) const = default;
};
struct InvalidElevationGrid {
  std::string msg;
  bool operator==(const InvalidElevationGrid&) const = default;
};
struct InvalidHex {
  std::string hex;
  bool operator==(const InvalidHex&) const = default;
};
struct InvalidGeologicalProfile {
  std::uint64_t line_idx = 0;
  std::string msg;
  bool operator==(const InvalidGeologicalProfile&) const = default;
};
}  // namespace geometry_errors

// The fifteen cases in their fixed order; the variant index is the case number.
using GeometryErrorCase =
    std::variant<geometry_errors::PropertyTypeMissmatch, geometry_errors::StreamExhausted,
                 geometry_errors::NotEnoughPointsForConcaveHull, geometry_errors::PropertyNotFound,
                 geometry_errors::NamedPropertyNotFound, geometry_errors::BrokenConcaveHull,
                 geometry_errors::NoPartsForCollection, geometry_errors::EmptyCollection,
                 geometry_errors::InvalidRegionFlags, geometry_errors::InvalidGridOrientation,
                 geometry_errors::InvalidSGrid, geometry_errors::InvalidSGridPropertyOutputType,
                 geometry_errors::InvalidElevationGrid, geometry_errors::InvalidHex,
                 geometry_errors::InvalidGeologicalProfile>;

struct GeometryError {
  GeometryErrorCase error;

  template <typename Case>
  requires std::is_constructible_v<GeometryErrorCase, Case> GeometryError(Case c)
      : error(std::move(c)) {}

  std::size_t case_number() const { return error.index(); }
  template <typename Case>
  const Case* get_if() const {
    return std::get_if<Case>(&error);
  }
  bool operator==(const GeometryError&) const = default;
};

// The user's text, e.g. "Invalid hex code: #GG0000".
std::string display_text(const GeometryError& error);
// The case name and its fields by name, e.g. InvalidHex { hex: "#GG0000" }.
std::string debug_text(const GeometryError& error);

// One error of a geometry operation or a reader: a GeometryError, another typed error of the
// system, or a plain message, with the place in the source where it was raised.
class ErrorReport {
 public:
  ErrorReport(GeometryError error, std::source_location where = std::source_location::current());

  static ErrorReport message(std::string text,
                             std::source_location where = std::source_location::current());

  // Wraps another typed error; its text comes from display_text(error), found by lookup in the
  // error's own namespace.
  template <typename E>
  static ErrorReport wrap(E error, std::source_location where = std::source_location::current()) {
    std::string text = display_text(error);
    return ErrorReport(std::any(std::move(error)), std::move(text), where);
  }

  const std::string& text() const { return text_; }
  const GeometryError* geometry_error() const { return std::any_cast<GeometryError>(&error_); }
  template <typename E>
  const E* error_as() const {
    return std::any_cast<E>(&error_);
  }
  // True when the report holds a plain message and no typed error.
  bool is_message() const { return !error_.has_value(); }
  const std::source_location& where() const { return where_; }

 private:
  ErrorReport(std::any error, std::string text, std::source_location where)
      : error_(std::move(error)), text_(std::move(text)), where_(where) {}

  std::any error_;
  std::string text_;
  std::source_location where_;
};

inline const std::string& display_text(const ErrorReport& report) {
  return report.text();
}
// The display text followed by the place it was raised: "text (at file:line)".
std::string debug_text(const ErrorReport& report);

}  // namespace kel_geometry
