// Building the parts of GOCAD point sets, lines, surfaces and solids from their records.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "kel_geometry/error.hpp"
#include "kel_geometry/geometry_collection.hpp"
#include "kel_geometry/properties.hpp"
#include "kel_parsers/gocad/file_type.hpp"
#include "kel_parsers/gocad/geom_info.hpp"
#include "kel_parsers/gocad/mesh_properties.hpp"
#include "kel_parsers/gocad/records.hpp"

namespace kel_parsers::gocad {

// What the builder needs to know of an object besides its records.
struct MeshObject {
  GocadFileType type = GocadFileType::TSurf;
  const GocadGeomInfo& info;
  const MeshPropertyDecls& properties;
  // The value type of each entry of the collection's property list, in order.
  std::span<const kel_geometry::PropertyType> property_types;
};

// Stores one line's property values into the last part's properties. Too few values is an error,
// surplus values are ignored with a warning, a value equal to the component's no-data value is
// stored as missing, and so is a value that is not a number (the columns stay aligned with the
// points).
[[nodiscard]] std::expected<void, kel_geometry::ErrorReport> push_vertex_properties(
    std::span<const GocadValue> values, kel_geometry::GeometryCollection& collection,
    const MeshObject& object);

// Adds one batch of an object's records to the last part of `collection`: vertices and atoms as
// points (z negated unless the object's z axis points up), elements by the indices of the
// vertices they name. Returns the number of elements added (vertices for a VSet). An element the
// object type does not hold is "Invalid record found in <type> file". `part` numbers the part
// being filled: an element may name only vertices of its own part (an atom copies a vertex of
// any part), since its indices address that part's points.
[[nodiscard]] std::expected<std::uint64_t, kel_geometry::ErrorReport> build_mesh_part(
    std::vector<GocadRecord> records, kel_geometry::GeometryCollection& collection,
    VertexMap& vertices, const MeshObject& object, std::uint64_t part);

}  // namespace kel_parsers::gocad
