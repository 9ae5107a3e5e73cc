// Openings in a folder, through inotify.
#include "kel_testing/folder_openings.hpp"

#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kel_testing {
namespace {
// Collects the names of entries opened in a folder through an inotify watch. The constructor sets
// the watch, and take() drains the events queued since the previous call without blocking. A
// failed setup prints the system's message and aborts the process.
[[noreturn]] void fail_call(const char* what) {
  std::perror(what);
  std::abort();
}
}  // namespace

FolderOpenings::FolderOpenings(const std::filesystem::path& folder)
    : descriptor_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
  if (descriptor_ < 0) fail_call("inotify_init1");
  if (::inotify_add_watch(descriptor_, folder.c_str(), IN_OPEN) < 0) fail_call("inotify_add_watch");
}

FolderOpenings::~FolderOpenings() {
  ::close(descriptor_);
}

std::vector<std::string> FolderOpenings::take() {
  std::vector<std::string> names;
  alignas(inotify_event) std::array<char, 4096> buffer{};
  for (;;) {
    const ssize_t length = ::read(descriptor_, buffer.data(), buffer.size());
    // The descriptor is non-blocking, so an empty queue ends the loop with an error instead of
    // waiting.
    if (length <= 0) break;
    for (ssize_t at = 0; at < length;) {
      inotify_event event{};
      std::memcpy(&event, buffer.data() + at, sizeof event);
      const char* name = buffer.data() + at + sizeof event;
      // An event without a name concerns the folder itself.
      names.emplace_back(event.len > 0 ? name : ".");
      at += static_cast<ssize_t>(sizeof event + event.len);
    }
  }
  return names;
}

}  // namespace kel_testing
