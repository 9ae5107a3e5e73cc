// The errors of the geometry model and the report through which geometry operations return them.
#pragma once

#include <cstdint>
#include <kel_helper/error_report.hpp>
#include <string>
#include <type_traits>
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

// The report through which geometry operations and readers return their errors is the one
// error value of the whole system; a report made from a single case keeps the whole GeometryError.
using ErrorReport = kel_helper::ErrorReport;
using kel_helper::debug_text;
using kel_helper::display_text;

}  // namespace kel_geometry

template <typename Case>
requires std::is_constructible_v<kel_geometry::GeometryErrorCase, Case>
struct kel_helper::ReportedErrorOf<Case> {
  using type = kel_geometry::GeometryError;
};
