// MTL material libraries: the records and the reader.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "obj/byte_source.hpp"
#include "obj/load_error.hpp"

namespace obj {

// Defaults are those of a material the library names but says nothing more about.
struct ObjMaterial {
  std::map<std::string, std::string> extra_params;
  std::string name;
  std::string ambient_texture;
  std::string diffuse_texture;
  std::string specular_texture;
  std::string normal_texture;
  std::string shininess_texture;
  std::string dissolve_texture;
  std::array<float, 3> ambient{0.0F, 0.0F, 0.0F};
  std::array<float, 3> diffuse{0.0F, 0.0F, 0.0F};
  std::array<float, 3> specular{0.0F, 0.0F, 0.0F};
  float shininess = 0.0F;
  float dissolve = 1.0F;
  float optical_density = 1.0F;
  std::optional<std::uint8_t> illumination_model;

  bool operator==(const ObjMaterial&) const = default;
};

// One library's materials in "newmtl" order, and each name's position in that list (a name
// given twice names the later material).
struct MaterialLibrary {
  std::vector<ObjMaterial> materials;
  std::unordered_map<std::string, std::size_t> positions;

  bool operator==(const MaterialLibrary&) const = default;
};

// MTL files are small; anything larger is refused rather than read into memory.
inline constexpr std::uint64_t kMaxMaterialLibraryBytes = 64ULL << 20;

[[nodiscard]] std::expected<MaterialLibrary, ObjLoadError> load_mtl(ByteSource& source);

// Opens `path` and reads it with `load_mtl`. Anything but a regular file of at most
// kMaxMaterialLibraryBytes is OpenFileFailed; the path itself is trusted, so callers holding
// a name from a file open it where they allow it to be and hand over the opened file instead.
[[nodiscard]] std::expected<MaterialLibrary, ObjLoadError> load_mtl_file(
    const std::filesystem::path& path);

// The same for a file already open.
[[nodiscard]] std::expected<MaterialLibrary, ObjLoadError> load_mtl_file(FileSource file);

}  // namespace obj
