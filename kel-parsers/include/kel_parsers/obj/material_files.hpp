// The material libraries an OBJ file names ("mtllib"), read from the OBJ file's own folder.
#pragma once

#include <filesystem>

#include "obj/loader.hpp"

namespace kel_parsers::obj {

// Opens each library as every side file is opened (open_file_in_folder): below `folder`, never
// through a symbolic link, a regular file only; subfolders are fine. Anything else, a library
// larger than the loader takes included, is OpenFileFailed. An empty folder is the current one.
[[nodiscard]] ::obj::MaterialLoader folder_material_loader(std::filesystem::path folder);

}  // namespace kel_parsers::obj
