// Feeds arbitrary bytes to the OBJ loader (the first byte picks the options) and to the MTL
// reader; every "mtllib" is answered by reading the same bytes as a material library.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "obj/loader.hpp"
#include "obj/material.hpp"

namespace {

template <obj::ObjFloat F>
void load_and_check(std::string_view text, const obj::ObjLoadOptions& options,
                    const obj::MaterialLoader& materials) {
  const auto result = obj::load_obj_models<F>(text, options, materials);
  if (!result) return;
  // Every index the loader hands out must address the values it hands out with it.
  for (const auto& model : result->models) {
    const auto& mesh = model.mesh;
    const std::size_t vertices = mesh.positions.size() / 3;
    for (const std::uint32_t index : mesh.indices) {
      if (index >= vertices) __builtin_trap();
    }
    if (!mesh.vertex_colors.empty() && mesh.vertex_colors.size() != mesh.positions.size()) {
      __builtin_trap();
    }
    for (const std::uint32_t index : mesh.texcoord_indices) {
      if (index >= mesh.texcoords.size() / 2) __builtin_trap();
    }
    for (const std::uint32_t index : mesh.normal_indices) {
      if (index >= mesh.normals.size() / 3) __builtin_trap();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t flags = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const obj::ObjLoadOptions options{.shared_index = (flags & 1) != 0,
                                    .triangulate = (flags & 2) != 0,
                                    .skip_points = (flags & 4) != 0,
                                    .skip_lines = (flags & 8) != 0};
  const obj::MaterialLoader materials =
      [text](std::string_view) -> std::expected<obj::MaterialLibrary, obj::ObjLoadError> {
    obj::MemorySource source(text);
    return obj::load_mtl(source);
  };
  if ((flags & 16) != 0) {
    load_and_check<float>(text, options, materials);
  } else {
    load_and_check<double>(text, options, materials);
  }
  return 0;
}
