// The material loader for OBJ files on disk: "mtllib" names resolve inside the OBJ's folder.
#pragma once

#include <expected>
#include <filesystem>
#include <string_view>

#include "obj/load_error.hpp"
#include "obj/loader.hpp"

namespace obj {

// The library `name` as a path inside `directory`, or OpenFileFailed when the name is
// absolute, climbs with "..", or leads out of the folder through a symbolic link. Subfolders
// are fine. The file must exist.
[[nodiscard]] std::expected<std::filesystem::path, ObjLoadError> resolve_in_folder(
    const std::filesystem::path& directory, std::string_view name);

// Loads each "mtllib" library with `load_mtl_file` after `resolve_in_folder`. An empty
// directory means the current one.
[[nodiscard]] MaterialLoader folder_material_loader(std::filesystem::path directory);

}  // namespace obj
