// The records the loader produces: one mesh per model, in the float type of the caller.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace obj {

// The loader exists in exactly these two forms (32-bit for inspection, 64-bit for import).
template <class F>
concept ObjFloat = std::same_as<F, float> || std::same_as<F, double>;

inline constexpr std::string_view kUnnamedObject = "unnamed_object";

template <ObjFloat F>
struct ObjMesh {
  // Position in the load's material list of the material current when the model was cut.
  std::optional<std::size_t> material_id;
  std::vector<F> positions;          // x, y, z per output vertex
  std::vector<float> vertex_colors;  // r, g, b per output vertex, or empty
  std::vector<F> normals;
  std::vector<F> texcoords;
  std::vector<std::uint32_t> indices;
  std::vector<std::uint32_t> face_sizes;
  std::vector<std::uint32_t> texcoord_indices;  // only without shared indices
  std::vector<std::uint32_t> normal_indices;    // only without shared indices

  bool operator==(const ObjMesh&) const = default;
};

template <ObjFloat F>
struct ObjModel {
  ObjMesh<F> mesh;
  // The operand of the "o" or "g" statement that opened the model; several models may share it.
  std::string name;

  bool operator==(const ObjModel&) const = default;
};

}  // namespace obj
