// Folders held open by descriptor, and their listings.
#include "kel_parsers/lib/open_folder.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "kel_parsers/lib/beneath_open.hpp"

namespace kel_parsers {
namespace {

// Keeps folders open by descriptor and answers what kind of entry a name is, so that lookups stay
// with the opened folder even if its path comes to mean another. Folders are opened by path or
// below one already open. After list() a stored, sorted listing answers kind_of and listing;
// before it, each question goes to the file system. Failures are returned as errno values, and a
// missing name as an empty optional.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

EntryKind kind_of_mode(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::File;
  if (S_ISLNK(mode)) return EntryKind::Link;
  if (S_ISDIR(mode)) return EntryKind::Folder;
  return EntryKind::Other;
}

struct DirectoryCloser {
  void operator()(DIR* directory) const noexcept { ::closedir(directory); }
};

}  // namespace

FolderEntries::FolderEntries(std::vector<FolderEntry> entries) : entries_(std::move(entries)) {
  // kind_of searches by halves and relies on this order.
  std::ranges::sort(entries_, {}, &FolderEntry::name);
}

std::optional<EntryKind> FolderEntries::kind_of(std::string_view name) const {
  const auto found = std::ranges::lower_bound(entries_, name, {}, &FolderEntry::name);
  if (found == entries_.end() || found->name != name) return std::nullopt;
  return found->kind;
}

std::expected<OpenFolder, int> OpenFolder::open(const std::filesystem::path& path) {
  // An empty path opens the current folder, but the object keeps the empty path, so paths built
  // from it gain no "./".
  const std::filesystem::path& at = path.empty() ? std::filesystem::path(".") : path;
  int opened = -1;
  do {
    opened = ::open(at.c_str(), kFolderFlags);
  } while (opened < 0 && errno == EINTR);
  if (opened < 0) return std::unexpected(errno);
  return OpenFolder(Descriptor(opened), path);
}

std::expected<OpenFolder, int> OpenFolder::open_below(const OpenFolder& parent,
                                                      const std::filesystem::path& relative) {
  auto opened = open_beneath(parent.descriptor(), relative, kFolderFlags);
  if (!opened) return std::unexpected(opened.error());
  return OpenFolder(std::move(*opened), parent.path() / relative);
}

std::expected<FolderEntries, int> OpenFolder::read_entries() const {
  // A descriptor of its own, so that the stream's position is not this folder's.
  auto again = open_beneath(descriptor(), ".", kFolderFlags);
  if (!again) return std::unexpected(again.error());
  const std::unique_ptr<DIR, DirectoryCloser> directory(::fdopendir(again->get()));
  // The stream owns the descriptor only if fdopendir succeeded, so the release waits until after
  // this check. Earlier, a failure would leak it; without it, the descriptor would be closed
  // twice.
  if (!directory) return std::unexpected(errno);
  (void)again->release();
  std::vector<FolderEntry> listed;
  for (;;) {
    // readdir returns null both at the end and on an error, and leaves errno alone at the end.
    // Clearing it before each call lets the check after the loop tell them apart, whatever look_up
    // left there.
    errno = 0;
    const dirent* entry = ::readdir(directory.get());
    if (entry == nullptr) break;
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    EntryKind kind = EntryKind::Other;
    switch (entry->d_type) {
      case DT_REG:
        kind = EntryKind::File;
        break;
      case DT_LNK:
        kind = EntryKind::Link;
        break;
      case DT_DIR:
        kind = EntryKind::Folder;
        break;
      case DT_UNKNOWN: {
        // Some file systems leave the type to be asked for.
        auto looked = look_up(std::string(name));
        if (!looked) return std::unexpected(looked.error());
        // The entry vanished between being listed and being looked up, so it is left out.
        if (!*looked) continue;
        kind = **looked;
        break;
      }
      default:
        break;
    }
    listed.push_back({std::string(name), kind});
  }
  if (errno != 0) return std::unexpected(errno);
  return FolderEntries(std::move(listed));
}

std::expected<void, int> OpenFolder::list() {
  auto listed = read_entries();
  if (!listed) return std::unexpected(listed.error());
  // Reached only after a full read, so a failed list() keeps the earlier listing.
  entries_.emplace(std::move(*listed));
  return {};
}

std::expected<FolderEntries, int> OpenFolder::listing() const {
  if (entries_) return *entries_;
  return read_entries();
}

std::expected<std::optional<EntryKind>, int> OpenFolder::look_up(const std::string& name) const {
  struct stat info {};
  // AT_SYMLINK_NOFOLLOW makes a link report as Link instead of as the kind of its target.
  if (::fstatat(descriptor(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
    return kind_of_mode(info.st_mode);
  }
  if (errno == ENOENT) return std::nullopt;
  return std::unexpected(errno);
}

std::expected<std::optional<EntryKind>, int> OpenFolder::kind_of(const std::string& name) const {
  // The stored listing is a snapshot: a file created after list() is not found until list() runs
  // again.
  if (entries_) return entries_->kind_of(name);
  return look_up(name);
}

}  // namespace kel_parsers
