// inotify and a listening socket, for the tests that nothing outside the folder is reached.
#include "outside_access.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kel_parsers::gdal_based::testing {
namespace {
// Must directly follow the failed call, since perror reads errno. Aborting keeps a test from
// passing merely because nothing was being watched.
[[noreturn]] void fail_call(const char* what) {
  std::perror(what);
  std::abort();
}
}  // namespace

// The descriptor is non-blocking so that take() can drain the queue and return instead of waiting
// for a next opening.
FolderOpenings::FolderOpenings(const std::filesystem::path& folder)
    : descriptor_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
  if (descriptor_ < 0) fail_call("inotify_init1");
  // The watch covers the folder and its direct entries, not files inside subfolders, and only what
  // is opened from here on.
  if (::inotify_add_watch(descriptor_, folder.c_str(), IN_OPEN) < 0) fail_call("inotify_add_watch");
}

FolderOpenings::~FolderOpenings() {
  ::close(descriptor_);
}

// Empties the queue, so a later call gives only the openings since this one.
std::vector<std::string> FolderOpenings::take() {
  std::vector<std::string> names;
  alignas(inotify_event) std::array<char, 4096> buffer{};
  for (;;) {
    const ssize_t length = ::read(descriptor_, buffer.data(), buffer.size());
    if (length <= 0) break;
    for (ssize_t at = 0; at < length;) {
      inotify_event event{};
      std::memcpy(&event, buffer.data() + at, sizeof event);
      const char* name = buffer.data() + at + sizeof event;
      // An event without a name concerns the watched folder itself.
      names.emplace_back(event.len > 0 ? name : ".");
      // The length includes the name's padding: 16 bytes of header and a padded name of 16 put the
      // next event 32 bytes on.
      at += static_cast<ssize_t>(sizeof event + event.len);
    }
  }
  return names;
}

Listener::Listener() : descriptor_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  if (descriptor_ < 0) fail_call("socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  // The port is still 0, so the system picks a free one, which getsockname then tells.
  if (::bind(descriptor_, reinterpret_cast<sockaddr*>(&address), size) != 0) fail_call("bind");
  if (::listen(descriptor_, 16) != 0) fail_call("listen");
  if (::getsockname(descriptor_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    fail_call("getsockname");
  }
  port_ = ntohs(address.sin_port);
}

Listener::~Listener() {
  ::close(descriptor_);
}

std::string Listener::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/" + path;
}

// Looks without waiting. The connection is not accepted, so asking does not use it up.
bool Listener::connected() const {
  pollfd waiting{descriptor_, POLLIN, 0};
  return ::poll(&waiting, 1, 0) > 0;
}

}  // namespace kel_parsers::gdal_based::testing
