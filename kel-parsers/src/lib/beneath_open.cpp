// Confined opening with openat2, and with O_NOFOLLOW steps where openat2 is not available.
#include "kel_parsers/lib/beneath_open.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <atomic>
#include <cerrno>
#include <vector>

namespace kel_parsers {
namespace {

// Set once openat2 was found missing, so that later opens go straight to the steps. A kernel
// older than 5.6 answers ENOSYS; a container's system call filter written before openat2 existed
// answers EPERM instead.
std::atomic<bool> kernel_lacks_openat2{false};

template <class Open>
std::expected<Descriptor, int> retried(const Open& open) {
  int descriptor = -1;
  do {
    descriptor = open();
  } while (descriptor < 0 && errno == EINTR);
  if (descriptor < 0) return std::unexpected(errno);
  return Descriptor(descriptor);
}

std::expected<Descriptor, int> open_with_openat2(int folder, const std::filesystem::path& relative,
                                                 int flags) {
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
  return retried([&] {
    return static_cast<int>(::syscall(SYS_openat2, folder, relative.c_str(), &how, sizeof how));
  });
}

// ELOOP for a symbolic link, else the descriptor unchanged; `is_folder` also asks for a folder.
std::expected<Descriptor, int> checked_kind(Descriptor opened, bool is_folder) {
  struct stat info {};
  if (::fstat(opened.get(), &info) != 0) return std::unexpected(errno);
  if (S_ISLNK(info.st_mode)) return std::unexpected(ELOOP);
  if (is_folder && !S_ISDIR(info.st_mode)) return std::unexpected(ENOTDIR);
  return opened;
}

}  // namespace

std::expected<Descriptor, int> open_beneath_by_steps(int folder,
                                                     const std::filesystem::path& relative,
                                                     int flags) {
  if (relative.empty()) return std::unexpected(ENOENT);
  if (relative.has_root_path()) return std::unexpected(EXDEV);
  std::vector<std::filesystem::path> names;
  for (const auto& name : relative) {
    if (name == "..") return std::unexpected(EXDEV);
    if (name == ".") continue;
    // A trailing separator gives an empty last name: what precedes it must be a folder.
    names.push_back(name.empty() ? std::filesystem::path(".") : name);
  }
  if (names.empty()) names.emplace_back(".");
  Descriptor step;
  int at = folder;
  for (std::size_t i = 0; i + 1 < names.size(); ++i) {
    // O_PATH with O_NOFOLLOW opens a link itself, which the kind check then refuses.
    auto next =
        retried([&] { return ::openat(at, names[i].c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC); });
    if (!next) return next;
    auto folder_step = checked_kind(std::move(*next), true);
    if (!folder_step) return folder_step;
    step = std::move(*folder_step);
    at = step.get();
  }
  auto last =
      retried([&] { return ::openat(at, names.back().c_str(), flags | O_NOFOLLOW | O_CLOEXEC); });
  if (!last || (flags & O_PATH) == 0) return last;
  return checked_kind(std::move(*last), false);
}

std::expected<Descriptor, int> open_beneath(int folder, const std::filesystem::path& relative,
                                            int flags) {
  if (!kernel_lacks_openat2.load(std::memory_order_relaxed)) {
    auto opened = open_with_openat2(folder, relative, flags);
    if (opened || (opened.error() != ENOSYS && opened.error() != EPERM)) return opened;
    kernel_lacks_openat2.store(true, std::memory_order_relaxed);
  }
  return open_beneath_by_steps(folder, relative, flags);
}

}  // namespace kel_parsers
