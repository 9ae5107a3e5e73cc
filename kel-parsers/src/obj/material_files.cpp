// Material libraries opened inside the OBJ file's folder.
#include "kel_parsers/obj/material_files.hpp"

#include <utility>

#include "kel_parsers/lib/side_file_path.hpp"
#include "obj/material.hpp"

namespace kel_parsers::obj {

::obj::MaterialLoader folder_material_loader(std::filesystem::path folder) {
  // The loader owns its copy of the folder, so it stays usable after this function has returned.
  return [folder = std::move(folder)](
             std::string_view name) -> std::expected<::obj::MaterialLibrary, ::obj::ObjLoadError> {
    auto file = open_file_in_folder(folder, std::filesystem::path(name));
    if (!file) return std::unexpected(::obj::ObjLoadError::OpenFileFailed);
    // The descriptor passes from the opened file to the source, which reads the library from it.
    // Failing here or above gives the same error.
    auto source = ::obj::FileSource::adopt(file->release());
    if (!source) return std::unexpected(::obj::ObjLoadError::OpenFileFailed);
    return ::obj::load_mtl_file(std::move(*source));
  };
}

}  // namespace kel_parsers::obj
