// Opening and listing the profile folder.
#include "quenby/folder_listing.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include "kel_parsers/lib/io_error.hpp"
#include "kel_parsers/lib/utf8.hpp"

namespace quenby {
namespace {

WorkflowError os_error(int code) {
  return WorkflowError{kel_parsers::display_text(kel_parsers::IoError{code})};
}

// Entries reported as a folder or a plain file are settled without a system call; only a link
// needs its target looked up.
bool is_directory(const kel_parsers::OpenFolder& folder, const kel_parsers::FolderEntry& entry) {
  if (entry.kind == kel_parsers::EntryKind::Folder) return true;
  if (entry.kind != kel_parsers::EntryKind::Link) return false;
  // An entry whose type cannot be read (a dangling link) is taken as a file.
  struct stat info {};
  // The name is resolved against the open descriptor, not the folder's path. Flag 0 follows the
  // link, so a link to a sub-folder counts as a directory.
  return ::fstatat(folder.descriptor(), entry.name.c_str(), &info, 0) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

WorkflowResult<kel_parsers::OpenFolder> open_profile_folder(const std::filesystem::path& folder) {
  auto opened = kel_parsers::OpenFolder::open(folder);
  if (!opened) return std::unexpected(os_error(opened.error()));
  return std::move(*opened);
}

WorkflowResult<std::vector<FolderEntry>> list_folder(kel_parsers::OpenFolder& folder) {
  // This must succeed before the entries are dereferenced below.
  if (auto listed = folder.list(); !listed) return std::unexpected(os_error(listed.error()));
  std::vector<FolderEntry> entries;
  for (const kel_parsers::FolderEntry& entry : folder.entries()->all()) {
    // One undecodable name fails the whole listing, even when it belongs to a sub-folder or a file
    // that no mask would match.
    if (!kel_parsers::is_valid_utf8(entry.name)) {
      return std::unexpected(WorkflowError{
          fmt::format("File name is not valid UTF-8: {}", kel_parsers::utf8_lossy(entry.name))});
    }
    entries.push_back({entry.name, is_directory(folder, entry)});
  }
  return entries;
}

}  // namespace quenby
