// Reading and replacing the credentials file.
//
// The file is replaced through a private temporary file in the same folder and a rename, so
// a crash or a full disk never leaves a half-written login behind, and the password (when it
// must be kept here) is never readable by other users, not even for a moment.
#include "quenby/credentials_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

}  // namespace

std::expected<void, ConfigFileError> store_credentials_file(const std::filesystem::path& file,
                                                            const Credentials& record) {
  const auto folder = file.parent_path();
  if (!create_private_folders(folder)) return std::unexpected(error("Failed to create directory"));
  // The application's own folder is tightened even when an older version made it wider.
  (void)::chmod(folder.c_str(), 0700);

  const auto text = credentials_toml_text(record);
  if (!text) return std::unexpected(text.error());

  // A file the user made read-only stays as it is, although the rename could replace it.
  if (::access(file.c_str(), F_OK) == 0 && ::access(file.c_str(), W_OK) != 0) {
    return std::unexpected(error("Failed to open configuration file"));
  }
  std::string temporary = file.native() + ".XXXXXX";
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
