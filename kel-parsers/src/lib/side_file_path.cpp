// Confining side-file names to the folder of the file that names them.
#include "kel_parsers/lib/side_file_path.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "kel_parsers/lib/beneath_open.hpp"
#include "kel_parsers/lib/io_error.hpp"

namespace kel_parsers {
namespace {

kel_geometry::ErrorReport outside(std::string_view name) {
  return file_refusal(std::string(name) + " is outside the folder of its file");
}

kel_geometry::ErrorReport link_refusal(std::string_view name) {
  return file_refusal(std::string(name) + " is a symbolic link, which is not followed");
}

bool starts_with_drive_letter(std::string_view name) {
  return name.size() >= 2 && name[1] == ':' &&
         ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
}

bool climbs_out(const std::filesystem::path& relative) {
  for (const auto& part : relative) {
    if (part == "..") return true;
  }
  return false;
}

bool leaves_folder(const std::filesystem::path& relative) {
  return relative.empty() || relative.has_root_path() || climbs_out(relative);
}

// Why a name below a folder could not be opened as a regular file.
enum class Refusal { Outside, Link, ThroughLink, Missing, NoFile, System };

struct Refused {
  Refusal why;
  int error = 0;  // errno, for System
};

// The name itself is refused, not the file it finds: an error even where the file may be absent.
bool names_a_refused_path(Refusal why) {
  return why == Refusal::Outside || why == Refusal::Link || why == Refusal::ThroughLink;
}

Refused refused_for(int error) {
  switch (error) {
    case ELOOP:
      return {Refusal::Link};
    case EXDEV:
      return {Refusal::Outside};
    case ENOENT:
    case ENOTDIR:
      return {Refusal::Missing};
    default:
      return {Refusal::System, error};
  }
}

// `relative` below `folder`, opened for reading without blocking once it was seen to be a
// regular file. The folder itself is the trusted part and is followed wherever it links.
std::expected<Descriptor, Refused> open_below(const std::filesystem::path& folder,
                                              const std::filesystem::path& relative) {
  if (leaves_folder(relative)) return std::unexpected(Refused{Refusal::Outside});
  const std::filesystem::path& at = folder.empty() ? std::filesystem::path(".") : folder;
  int opened = -1;
  do {
    opened = ::open(at.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  } while (opened < 0 && errno == EINTR);
  if (opened < 0) {
    const Refused refused = refused_for(errno);
    return std::unexpected(refused.why == Refusal::System ? refused : Refused{Refusal::Missing});
  }
  const Descriptor directory(opened);
  // Looking first spares devices the side effects some have on being opened.
  auto look = open_beneath(directory.get(), relative, O_PATH);
  if (!look && look.error() == ELOOP && relative.has_parent_path()) {
    // Tell a link named by the side file from one among the folders on its way, so that the
    // refusal says which the user has to replace.
    auto way = open_beneath(directory.get(), relative.parent_path(), O_PATH | O_DIRECTORY);
    if (!way && way.error() == ELOOP) return std::unexpected(Refused{Refusal::ThroughLink});
  }
  if (!look) return std::unexpected(refused_for(look.error()));
  struct stat info {};
  if (::fstat(look->get(), &info) != 0) return std::unexpected(Refused{Refusal::System, errno});
  if (!S_ISREG(info.st_mode)) return std::unexpected(Refused{Refusal::NoFile});
  // Non-blocking so that a FIFO swapped in after the look cannot stall the open.
  auto file = open_beneath(directory.get(), relative, O_RDONLY | O_NONBLOCK);
  if (!file) return std::unexpected(refused_for(file.error()));
  return std::move(*file);
}

kel_geometry::ErrorReport report(const Refused& refused, const std::filesystem::path& folder,
                                 const std::filesystem::path& relative) {
  switch (refused.why) {
    case Refusal::Outside:
      return outside(relative.native());
    case Refusal::Link:
      return link_refusal(relative.native());
    case Refusal::ThroughLink:
      return file_refusal(relative.string() +
                          " is reached through a symbolic link, which is not followed");
    case Refusal::Missing:
      return file_refusal((folder / relative).string() + " not found");
    case Refusal::NoFile:
      return no_file_refusal(folder / relative);
    case Refusal::System:
      break;
  }
  return io_error_report(refused.error);
}

}  // namespace

std::expected<std::filesystem::path, kel_geometry::ErrorReport> resolve_side_file(
    std::string_view name) {
  std::string portable(name);
  for (char& c : portable) {
    if (c == '\\') c = '/';
  }
  const std::filesystem::path relative(portable);
  if (starts_with_drive_letter(portable) || leaves_folder(relative)) {
    return std::unexpected(outside(name));
  }
  return relative;
}

std::expected<RegularFile, kel_geometry::ErrorReport> open_file_in_folder(
    const std::filesystem::path& folder, const std::filesystem::path& relative) {
  auto opened = open_below(folder, relative);
  if (!opened) return std::unexpected(report(opened.error(), folder, relative));
  return adopt_regular_file(std::move(*opened), folder / relative);
}

std::expected<std::optional<RegularFile>, kel_geometry::ErrorReport> open_optional_file_in_folder(
    const std::filesystem::path& folder, const std::filesystem::path& relative) {
  auto opened = open_below(folder, relative);
  if (!opened && names_a_refused_path(opened.error().why)) {
    return std::unexpected(report(opened.error(), folder, relative));
  }
  if (!opened) return std::nullopt;
  auto file = adopt_regular_file(std::move(*opened), folder / relative);
  if (!file) return std::nullopt;
  return std::move(*file);
}

std::expected<std::optional<Descriptor>, kel_geometry::ErrorReport> open_side_file(
    const OpenFolder& folder, const std::string& name) {
  auto kind = folder.kind_of(name);
  if (!kind) return std::unexpected(io_error_report(kind.error()));
  if (!*kind) return std::nullopt;
  if (**kind == EntryKind::Link) return std::unexpected(link_refusal(name));
  // Only a regular file is opened: opening a device can have side effects.
  if (**kind != EntryKind::File) return std::unexpected(no_file_refusal(folder.path() / name));
  int opened = -1;
  do {
    // Non-blocking, so that a FIFO swapped in after the look cannot stall the open.
    opened =
        ::openat(folder.descriptor(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  } while (opened < 0 && errno == EINTR);
  if (opened < 0 && errno == ELOOP) return std::unexpected(link_refusal(name));
  if (opened < 0 && errno == ENOENT) return std::nullopt;
  if (opened < 0) return std::unexpected(io_error_report(errno));
  Descriptor file(opened);
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return std::unexpected(io_error_report(errno));
  if (!S_ISREG(info.st_mode)) return std::unexpected(no_file_refusal(folder.path() / name));
  return file;
}

}  // namespace kel_parsers
