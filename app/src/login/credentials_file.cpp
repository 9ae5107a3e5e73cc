// Reading and replacing the credentials file.
//
// The file is replaced through a private temporary file in the same folder and a rename, so
// a crash or a full disk never leaves a half-written login behind, and the password (when it
// must be kept here) is never readable by other users, not even for a moment.
#include "quenby/credentials_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <system_error>

#include "utf8.hpp"

namespace quenby {
namespace {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const noexcept { return fd_; }
  bool valid() const noexcept { return fd_ >= 0; }
  // Closes now and tells whether the close reported an error.
  bool close() noexcept {
    const int fd = fd_;
    fd_ = -1;
    return fd < 0 || ::close(fd) == 0;
  }

 private:
  int fd_;
};

ConfigFileError error(std::string_view text) {
  return ConfigFileError{std::string(text)};
}

// Creates the missing folders one by one, each only for its owner.
bool create_private_folders(const std::filesystem::path& folder) {
  std::error_code ignored;
  if (std::filesystem::is_directory(folder, ignored)) return true;
  if (folder.has_parent_path() && folder.parent_path() != folder &&
      !create_private_folders(folder.parent_path())) {
    return false;
  }
  return ::mkdir(folder.c_str(), 0700) == 0 ||
         (errno == EEXIST && std::filesystem::is_directory(folder, ignored));
}

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

std::expected<std::string, ConfigFileError> read_all(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(error("Failed to read configuration file"));
    }
    if (got == 0) break;
    // A login is a few hundred bytes; anything this large is not our file.
    if (text.size() > (1u << 20))
      return std::unexpected(error("Failed to read configuration file"));
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

// The temporary copy is named "credentials.toml.quenby-partial-" and mkostemp's six letters or
// digits: a name no user gives a copy of their own, so that only copies of this program are ever
// removed.
constexpr std::string_view kTemporaryMarker = ".quenby-partial-";

// A write takes milliseconds. A copy untouched for this long belongs to no write still under way
// (in this process or another, on this machine or another one sharing the folder), where the
// writer's process id would tell nothing. Should a writer stall longer, its rename fails and the
// file stays as it was.
constexpr std::chrono::minutes kStaleCopyAge{10};

std::string temporary_template(const std::filesystem::path& file) {
  return file.native() + std::string(kTemporaryMarker) + "XXXXXX";
}

bool is_temporary_copy_name(std::string_view name, std::string_view file_name) {
  if (!name.starts_with(file_name)) return false;
  name.remove_prefix(file_name.size());
  if (!name.starts_with(kTemporaryMarker)) return false;
  name.remove_prefix(kTemporaryMarker.size());
  return name.size() == 6 && std::all_of(name.begin(), name.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
         });
}

bool is_stale(const struct stat& status) {
  const auto modified = std::chrono::system_clock::from_time_t(status.st_mtim.tv_sec);
  return std::chrono::system_clock::now() - modified > kStaleCopyAge;
}

// Removes the temporary copies that a crash between writing and renaming left beside the file:
// each holds a whole login, the password too when the file was its place. Only the user's own
// regular files that this program named, and that no write can still be using, are touched.
void remove_stale_copies(const std::filesystem::path& file) {
  const std::string file_name = file.filename().string();
  std::error_code error;
  std::filesystem::directory_iterator entries(file.parent_path(), error);
  for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
    const auto& path = entries->path();
    if (!is_temporary_copy_name(path.filename().string(), file_name)) continue;
    struct stat status {};
    if (::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
        status.st_uid == ::geteuid() && is_stale(status)) {
      (void)::unlink(path.c_str());
    }
  }
}

}  // namespace

std::expected<void, ConfigFileError> store_credentials_file(const std::filesystem::path& file,
                                                            const Credentials& record) {
  const auto folder = file.parent_path();
  if (!create_private_folders(folder)) return std::unexpected(error("Failed to create directory"));
  // The application's own folder is tightened even when an older version made it wider.
  (void)::chmod(folder.c_str(), 0700);

  const auto text = credentials_toml_text(record);
  if (!text) return std::unexpected(text.error());

  // What could not be opened for writing stays as it is, although the rename could replace it:
  // a file the user made read-only, a folder in its place.
  struct stat existing {};
  if (::stat(file.c_str(), &existing) == 0 &&
      (!S_ISREG(existing.st_mode) || ::access(file.c_str(), W_OK) != 0)) {
    return std::unexpected(error("Failed to open configuration file"));
  }
  remove_stale_copies(file);
  std::string temporary = temporary_template(file);
  FileDescriptor out(::mkostemp(temporary.data(), O_CLOEXEC));  // mode 0600
  if (!out.valid()) return std::unexpected(error("Failed to open configuration file"));

  const bool written = write_all(out.get(), *text) && ::fsync(out.get()) == 0 && out.close() &&
                       ::rename(temporary.c_str(), file.c_str()) == 0;
  if (!written) {
    ::unlink(temporary.c_str());
    return std::unexpected(error("Failed to write configuration file"));
  }
  // Makes the rename itself durable; the new file is complete either way.
  FileDescriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory.valid()) (void)::fsync(directory.get());
  return {};
}

std::expected<Credentials, ConfigFileError> load_credentials_file(
    const std::filesystem::path& file) {
  remove_stale_copies(file);
  FileDescriptor in(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in.valid()) {
    if (errno != ENOENT) return std::unexpected(error("Failed to load configuration file"));
    if (!create_private_folders(file.parent_path())) {
      return std::unexpected(error("Failed to create directory"));
    }
    Credentials defaults;
    if (auto stored = store_credentials_file(file, defaults); !stored) {
      return std::unexpected(stored.error());
    }
    return defaults;
  }
  auto text = read_all(in.get());
  if (!text) return std::unexpected(text.error());
  if (!utf8::is_valid(*text)) return std::unexpected(error("Failed to read configuration file"));
  return parse_credentials_toml(*text);
}

}  // namespace quenby
