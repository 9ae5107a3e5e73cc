// A reader's collection operations replayed on the collection the import's caller opened.
//
// The operations come from an untrusted reader: each is checked against what the readers build
// (point sets and multi-lines, segments between points the part holds, values of the properties
// the collection declares) before the caller's collection sees it. The collection then checks
// them as it checks any reader's.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <variant>

#include "kel_geometry/error.hpp"
#include "kel_geometry/geometry_collection.hpp"
#include "wire/wire_values.hpp"

namespace kel_parsers::gis_reader {

class ReplayedOperations {
 public:
  ReplayedOperations(kel_geometry::GeometryCollection& collection, std::size_t properties)
      : collection_(collection), properties_(properties) {}

  // Malformed where the reader sent what no reader builds; the collection's own error where it
  // refused an operation.
  using Failure = std::variant<Malformed, kel_geometry::ErrorReport>;
  [[nodiscard]] std::expected<void, Failure> apply(const wire::PartOperations& operations);

 private:
  enum class Part { none, points, lines };
  std::expected<void, Failure> apply(const wire::PartOperation& operation);
  std::expected<void, Failure> create(Part part, const wire::Attributes& attributes);

  kel_geometry::GeometryCollection& collection_;
  std::size_t properties_;
  Part part_ = Part::none;
  std::uint64_t points_ = 0;
};

}  // namespace kel_parsers::gis_reader
