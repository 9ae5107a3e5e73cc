// GDAL's local file system recorded and a listening socket, for the tests that nothing outside
// the folder is reached.
#include "outside_access.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "kel_parsers/confinement/filtered_file_system.hpp"
#include "kel_parsers/confinement/library_switches.hpp"

namespace kel_parsers::confinement::testing {
namespace {
[[noreturn]] void fail_call(const char* what) {
  std::perror(what);
  std::abort();
}

// GDAL's own local file system, with every call below a watched folder written down.
class RecordingLocalFiles final : public FilteredFileSystem {
 public:
  using FilteredFileSystem::FilteredFileSystem;

  void watch(const std::string& folder) {
    const std::lock_guard lock(mutex_);
    folders_.push_back(folder + "/");
  }
  void forget(const std::string& folder) {
    const std::lock_guard lock(mutex_);
    std::erase(folders_, folder + "/");
  }
  std::vector<std::string> take(const std::string& folder) {
    const std::lock_guard lock(mutex_);
    std::vector<std::string> taken;
    std::erase_if(calls_, [&](const std::string& path) {
      if (!path.starts_with(folder + "/")) return false;
      taken.push_back(path);
      return true;
    });
    return taken;
  }

 protected:
  bool passes(const char* path, FileUse /*use*/) override {
    if (path == nullptr) return true;
    const std::lock_guard lock(mutex_);
    const std::string_view called = path;
    if (std::ranges::any_of(folders_,
                            [&](const std::string& f) { return called.starts_with(f); })) {
      calls_.emplace_back(called);
    }
    return true;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> folders_;
  std::vector<std::string> calls_;
};

RecordingLocalFiles* recording_local_files = nullptr;

// Puts the recorder in the place of GDAL's local file system before the readers set GDAL up.
class RecordingEnvironment final : public ::testing::Environment {
 public:
  void SetUp() override {
    if (recording_local_files != nullptr) return;
    recording_local_files = new RecordingLocalFiles(VSIFileManager::GetHandler(""));
    VSIFileManager::InstallHandler("", recording_local_files);
    register_gdal_drivers();
  }
};

[[maybe_unused]] const ::testing::Environment* const recording_environment =
    ::testing::AddGlobalTestEnvironment(new RecordingEnvironment);
}  // namespace

LocalFileCalls::LocalFileCalls(std::filesystem::path folder) : folder_(std::move(folder)) {
  if (recording_local_files == nullptr) {
    std::fputs("GDAL's local file system was set up before it could be recorded\n", stderr);
    std::abort();
  }
  recording_local_files->watch(folder_.string());
}

LocalFileCalls::~LocalFileCalls() {
  recording_local_files->forget(folder_.string());
}

std::vector<std::string> LocalFileCalls::take() {
  return recording_local_files->take(folder_.string());
}

CurrentFolder::CurrentFolder(const std::filesystem::path& folder)
    : previous_(std::filesystem::current_path()) {
  std::filesystem::current_path(folder);
}

CurrentFolder::~CurrentFolder() {
  std::filesystem::current_path(previous_);
}

Listener::Listener() : descriptor_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  if (descriptor_ < 0) fail_call("socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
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

bool Listener::connected() const {
  pollfd waiting{descriptor_, POLLIN, 0};
  return ::poll(&waiting, 1, 0) > 0;
}

}  // namespace kel_parsers::confinement::testing
