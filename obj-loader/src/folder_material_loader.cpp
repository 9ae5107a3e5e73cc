// Confines "mtllib" names to the OBJ file's own folder before any library is opened.
#include "obj/folder_material_loader.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

namespace obj {
namespace {

// True when `path` is `folder` or lies below it; both are canonical.
bool lies_within(const std::filesystem::path& path, const std::filesystem::path& folder) {
  const auto [folder_end, path_end] =
      std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  return folder_end == folder.end();
}

}  // namespace

std::expected<std::filesystem::path, ObjLoadError> resolve_in_folder(
    const std::filesystem::path& directory, std::string_view name) {
  const std::filesystem::path relative(name);
  if (relative.empty() || relative.has_root_name() || relative.has_root_directory()) {
    return std::unexpected(ObjLoadError::OpenFileFailed);
  }
  for (const auto& part : relative) {
    if (part == "..") return std::unexpected(ObjLoadError::OpenFileFailed);
  }
  const std::filesystem::path folder_path = directory.empty() ? "." : directory;
  std::error_code error;
  const auto folder = std::filesystem::canonical(folder_path, error);
  if (error) return std::unexpected(ObjLoadError::OpenFileFailed);
  // Resolving links here catches a library that is a link to somewhere outside the folder.
  const auto resolved = std::filesystem::canonical(folder / relative, error);
  if (error || !lies_within(resolved, folder)) {
    return std::unexpected(ObjLoadError::OpenFileFailed);
  }
  return resolved;
}

MaterialLoader folder_material_loader(std::filesystem::path directory) {
  return [directory = std::move(directory)](
             std::string_view name) -> std::expected<MaterialLibrary, ObjLoadError> {
    auto path = resolve_in_folder(directory, name);
    if (!path) return std::unexpected(path.error());
    return load_mtl_file(*path);
  };
}

}  // namespace obj
