// What one grid's import depends on in a package that could not be read whole, and which
// property objects of the grid it leaves behind.
#pragma once

#include <expected>
#include <optional>
#include <span>

#include "kel_geometry/error.hpp"
#include "kel_parsers/resqml/package.hpp"

namespace kel_parsers::resqml::detail {

// A skipped object is known by the UUID its root element names and, however its reading failed,
// by the UUID its part name carries ("obj_<type>_<uuid>.xml").

// Why the object of this UUID, which the package lists but which gave no record, cannot be
// imported: its own error, or "Unsupported geometry type" for a type this reader does not know.
// Nothing when no skipped object carries the UUID.
[[nodiscard]] std::optional<kel_geometry::ErrorReport> skipped_choice_error(
    const ResqmlPackage& package, const Uuid& uuid);

// Fails with the error of the first skipped object that the grid's conversion would use: a
// property or sub-representation its relationships name, its local CRS, or the string table of a
// categorical property its relationships name. Objects of a type this reader does not know are
// never needed.
[[nodiscard]] std::expected<void, kel_geometry::ErrorReport> check_needed_objects(
    const IjkGridRepresentation& grid, std::span<const Relationship> relationships,
    const ResqmlPackage& package);

// One warning event per property object that refers to the grid (its relationships name it, or
// it names the grid as its supporting representation) and is not imported with it, naming the
// property and why: its type is not supported, it could not be read, or the grid's relationships
// do not name it.
void warn_of_properties_left_out(const IjkGridRepresentation& grid,
                                 std::span<const Relationship> relationships,
                                 const ResqmlPackage& package);

}  // namespace kel_parsers::resqml::detail
