// Confining side-file names to the folder of the file that names them.
#include "kel_parsers/lib/side_file_path.hpp"

#include <sys/stat.h>

#include <string>

#include "kel_helper/tracing.hpp"
#include "kel_parsers/lib/parser_error.hpp"

namespace kel_parsers {
namespace {

kel_geometry::ErrorReport outside(std::string_view name) {
  std::string text = std::string(name) + " is outside the folder of its file";
  kel_helper::tracing::event(kel_helper::tracing::Level::warn, "kel_parsers::lib", "{}", text);
  return report_from_parser_error(parser_errors::InvalidFile{std::move(text)});
}

bool starts_with_drive_letter(std::string_view name) {
  return name.size() >= 2 && name[1] == ':' &&
         ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
}

bool is_inside(const std::filesystem::path& folder, const std::filesystem::path& path) {
  auto f = folder.begin();
  auto p = path.begin();
  for (; f != folder.end(); ++f, ++p) {
    if (f->empty()) continue;  // trailing separator of the folder
    if (p == path.end() || *f != *p) return false;
  }
  return true;
}

bool climbs_out(const std::filesystem::path& relative) {
  for (const auto& part : relative) {
    if (part == "..") return true;
  }
  return false;
}

// The real locations compared, where they can be resolved.
bool resolves_inside(const std::filesystem::path& folder, const std::filesystem::path& relative) {
  std::error_code error;
  const auto real_folder = std::filesystem::weakly_canonical(folder, error);
  if (error) return true;
  const auto real_path = std::filesystem::weakly_canonical(folder / relative, error);
  return error || is_inside(real_folder, real_path);
}

// Without "..", only a symbolic link on the way can lead out of the folder; resolving the path
// is left to names that pass one, since readers check a dozen names for every file they open.
bool stays_inside(const std::filesystem::path& folder, const std::filesystem::path& relative) {
  std::filesystem::path walked = folder;
  for (const auto& part : relative) {
    walked /= part;
    struct stat info {};
    if (::lstat(walked.c_str(), &info) != 0) return true;  // nothing beyond can lead anywhere
    if (S_ISLNK(info.st_mode)) return resolves_inside(folder, relative);
  }
  return true;
}

}  // namespace

std::expected<std::filesystem::path, kel_geometry::ErrorReport> resolve_side_file(
    const std::filesystem::path& folder, std::string_view name) {
  std::string portable(name);
  for (char& c : portable) {
    if (c == '\\') c = '/';
  }
  if (portable.empty() || portable.front() == '/' || starts_with_drive_letter(portable)) {
    return std::unexpected(outside(name));
  }
  const std::filesystem::path relative(portable);
  if (climbs_out(relative) || !stays_inside(folder, relative)) {
    return std::unexpected(outside(name));
  }
  return relative;
}

std::expected<RegularFile, kel_geometry::ErrorReport> open_file_in_folder(
    const std::filesystem::path& folder, const std::filesystem::path& relative) {
  if (relative.empty() || relative.has_root_path() || climbs_out(relative) ||
      !stays_inside(folder, relative)) {
    return std::unexpected(outside(relative.native()));
  }
  return open_regular_file(folder / relative);
}

std::expected<void, kel_geometry::ErrorReport> check_file_in_folder(
    const std::filesystem::path& folder, const std::filesystem::path& relative) {
  struct stat info {};
  if (::lstat((folder / relative).c_str(), &info) != 0) return {};
  auto file = open_file_in_folder(folder, relative);
  if (!file) return std::unexpected(std::move(file.error()));
  return {};
}

}  // namespace kel_parsers
