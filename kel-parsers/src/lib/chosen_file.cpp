// Following the link a user chose to the file it leads to.
#include "kel_parsers/lib/chosen_file.hpp"

#include <sys/stat.h>

#include <system_error>

#include "kel_parsers/lib/regular_file.hpp"

namespace kel_parsers {

std::expected<std::filesystem::path, kel_geometry::ErrorReport> follow_chosen_file(
    const std::filesystem::path& path) {
  // Only a link is resolved: a file reached through linked folders keeps the path it was chosen
  // by, which readers store as the name of what they import.
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
  std::error_code error;
  auto real = std::filesystem::canonical(path, error);
  if (error) return std::unexpected(file_refusal(path.string() + " not found"));
  return real;
}

}  // namespace kel_parsers
