// Paths inside a library's installed data folder.
#include "kel_parsers/gdal_based/installed_data.hpp"

namespace kel_parsers::gdal_based {

// Decides from the text alone whether a path is the folder or lies below it with no empty, "." or
// ".." component; a folder must come without its end slash, which without_trailing_slashes
// removes.
bool lies_in_folder(std::string_view path, std::string_view folder) {
  if (folder.empty() || !path.starts_with(folder)) return false;
  if (path.size() == folder.size()) return true;
  // Keeps "/data2/x" out of "/data".
  if (path[folder.size()] != '/') return false;
  std::string_view rest = path.substr(folder.size() + 1);
  for (;;) {
    const std::size_t slash = rest.find('/');
    const std::string_view component = rest.substr(0, slash);
    if (component.empty() || component == "." || component == "..") return false;
    if (slash == std::string_view::npos) return true;
    rest.remove_prefix(slash + 1);
  }
}

// The size check keeps the root "/" whole.
std::string without_trailing_slashes(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

}  // namespace kel_parsers::gdal_based
