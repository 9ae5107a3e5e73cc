// Paths inside a library's installed data folder.
#include "kel_parsers/confinement/installed_data.hpp"

namespace kel_parsers::confinement {

bool lies_in_folder(std::string_view path, std::string_view folder) {
  if (folder.empty() || !path.starts_with(folder)) return false;
  if (path.size() == folder.size()) return true;
  return path[folder.size()] == '/' && has_plain_components(path.substr(folder.size() + 1));
}

bool has_plain_components(std::string_view path) {
  for (;;) {
    const std::size_t slash = path.find('/');
    const std::string_view component = path.substr(0, slash);
    if (component.empty() || component == "." || component == "..") return false;
    if (slash == std::string_view::npos) return true;
    path.remove_prefix(slash + 1);
  }
}

std::string without_trailing_slashes(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

}  // namespace kel_parsers::confinement
