// Property declarations of GOCAD surfaces, solids, lines and point sets, and the vertex table.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kel_geometry/error.hpp"
#include "kel_geometry/records.hpp"
#include "kel_parsers/gocad/records.hpp"
#include "kel_parsers/lib/file_header.hpp"

namespace kel_parsers::gocad {

// The i-th entries of names, esizes, float_flags and no_data_values describe one property.
struct MeshPropertyDecls {
  std::vector<std::string> names;
  std::vector<std::uint8_t> esizes;  // values per vertex
  std::vector<bool> float_flags;     // false for integer storage ("Short", "Long")
  std::vector<double> no_data_values;
  // One (no-data value, float flag) pair per value component; filled by the mesh reader.
  std::vector<std::pair<double, bool>> component_no_data;
  bool operator==(const MeshPropertyDecls&) const = default;
};

// Reads PROPERTIES, ESIZES, NO_DATA_VALUES and PROP_STORAGE_TYPES entries; others change nothing.
[[nodiscard]] std::expected<void, kel_geometry::ErrorReport> apply_mesh_property_record(
    const GocadRecord& record, MeshPropertyDecls& decls);

// The import's reading: stops once names, esizes and no-data values are all non-empty.
[[nodiscard]] std::expected<MeshPropertyDecls, kel_geometry::ErrorReport>
read_mesh_property_declarations(std::span<const GocadRecord> records);

// The lists must agree in length; absent storage types make every property floating point.
[[nodiscard]] std::expected<void, kel_geometry::ErrorReport> check_mesh_property_declarations(
    MeshPropertyDecls& decls);

// One descriptor per component of each property, named as the import names its properties
// ("vel", "vel_1", "vel_2" for ESIZES 3), on points: Float64 for float storage, Int64 otherwise.
std::vector<HeaderProperty> mesh_property_descriptors(const MeshPropertyDecls& decls);

// FNV-1a over the eight bytes of a vertex id, least significant first.
struct VertexIdHash {
  std::size_t operator()(std::uint64_t id) const;
};

// What the mesh reader keeps of a vertex: its index in its part, its point and that part's
// number within the object.
struct VertexEntry {
  std::uint64_t index = 0;
  kel_geometry::Point point;
  std::uint64_t part = 0;
  bool operator==(const VertexEntry&) const = default;
};
using VertexMap = std::unordered_map<std::uint64_t, VertexEntry, VertexIdHash>;

// "Vertexindex <id> not found" when the id was not read before.
[[nodiscard]] std::expected<VertexEntry, kel_geometry::ErrorReport> lookup_vertex(
    const VertexMap& vertices, std::uint64_t id);

}  // namespace kel_parsers::gocad
