// Following a found file's link only as far as its folder reaches.
#include "kel_parsers/lib/found_file.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "kel_helper/tracing.hpp"
#include "kel_parsers/lib/io_error.hpp"
#include "kel_parsers/lib/parser_error.hpp"
#include "kel_parsers/lib/regular_file.hpp"

namespace kel_parsers {
namespace {

// Decides which folder and name a found entry is to be opened by, so that a link is followed only
// while its target stays inside the folder searched. Entries that are not links keep their folder
// and name; for a link the real target is computed, and the folder that holds it is opened below
// the searched one. A target outside yields a LinkOutOfFolder error, which is logged as a warning
// when it is made.
std::string refusal_text(const LinkOutOfFolder& error) {
  return error.name + " is a link to a file outside the chosen folder, which is not followed";
}

kel_geometry::ErrorReport link_out_of_folder(const std::string& name) {
  LinkOutOfFolder error{name};
  kel_helper::tracing::event(kel_helper::tracing::Level::warn, "kel_parsers::lib", "{}",
                             refusal_text(error));
  return kel_geometry::ErrorReport::wrap(std::move(error));
}

}  // namespace

std::string display_text(const LinkOutOfFolder& error) {
  return display_text(ParserError{parser_errors::InvalidFile{refusal_text(error)}});
}

std::string debug_text(const LinkOutOfFolder& error) {
  return fmt::format("LinkOutOfFolder {{ name: {:?} }}", error.name);
}

// With the pointer alternative the folder belongs to someone else and must outlive this object;
// otherwise the folder is held here.
const OpenFolder& FoundFile::folder() const {
  if (const auto* searched = std::get_if<const OpenFolder*>(&folder_)) return **searched;
  return std::get<OpenFolder>(folder_);
}

std::expected<FoundFile, kel_geometry::ErrorReport> locate_found_file(const OpenFolder& folder,
                                                                      const std::string& name) {
  auto kind = folder.kind_of(name);
  if (!kind) return std::unexpected(io_error_report(kind.error()));
  // A missing name takes this way too, since an empty optional differs from Link.
  if (*kind != EntryKind::Link) return FoundFile(folder, name);

  // Where the link leads is only asked here; what is then opened is opened below the folder's
  // descriptor without following links, so a link changed meanwhile cannot lead out of it.
  const std::filesystem::path at =
      folder.path().empty() ? std::filesystem::path(".") : folder.path();
  std::error_code error;
  const std::filesystem::path inside = std::filesystem::canonical(at, error);
  if (error) return std::unexpected(io_error_report(error.value()));
  const std::filesystem::path target = std::filesystem::canonical(at / name, error);
  if (error) return std::unexpected(file_refusal((folder.path() / name).string() + " not found"));
  // Both paths are canonical, so the comparison is of real locations: for /data/in, a target
  // /data/in/sub/a gives sub/a, while /data/b gives ../b and is refused.
  const std::filesystem::path relative = target.lexically_relative(inside);
  if (relative.empty() || *relative.begin() == "..") {
    return std::unexpected(link_out_of_folder(name));
  }
  if (!relative.has_parent_path()) return FoundFile(folder, relative.string());
  auto holder = OpenFolder::open_below(folder, relative.parent_path());
  if (!holder) {
    // The folders may have changed since the path was resolved; a link or a way out met while
    // opening is reported as one leading outside.
    if (holder.error() == ELOOP || holder.error() == EXDEV) {
      return std::unexpected(link_out_of_folder(name));
    }
    return std::unexpected(file_refusal((folder.path() / name).string() + " not found"));
  }
  return FoundFile(std::move(*holder), relative.filename().string());
}

}  // namespace kel_parsers
