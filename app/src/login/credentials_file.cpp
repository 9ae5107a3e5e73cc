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

constexpr std::string_view kCreateFolderText = "Failed to create directory";
constexpr std::string_view kLoadText = "Failed to load configuration file";
constexpr std::string_view kReadText = "Failed to read configuration file";
constexpr std::string_view kOpenText = "Failed to open configuration file";
constexpr std::string_view kWriteText = "Failed to write configuration file";

// What failed, the path it failed on and why, so that the user can mend it: "Failed to open
// configuration file: /home/ann/.config/kel_mass_importer/credentials.toml: Is a directory".
ConfigFileError error(std::string_view text, const std::filesystem::path& path,
                      std::string_view reason) {
  return ConfigFileError{std::string(text) + ": " + path.native() + ": " + std::string(reason)};
}

ConfigFileError system_error(std::string_view text, const std::filesystem::path& path,
                             int error_number) {
  return error(text, path, std::system_category().message(error_number));
}

// Creates the missing folders one by one, each only for its owner.
std::expected<void, ConfigFileError> create_private_folders(const std::filesystem::path& folder) {
  std::error_code ignored;
  if (std::filesystem::is_directory(folder, ignored)) return {};
  if (folder.has_parent_path() && folder.parent_path() != folder) {
    if (auto parent = create_private_folders(folder.parent_path()); !parent) return parent;
  }
  if (::mkdir(folder.c_str(), 0700) == 0) return {};
  const int failure = errno;
  if (failure == EEXIST && std::filesystem::is_directory(folder, ignored)) return {};
  // Something other than a folder stands at the folder's place.
  return std::unexpected(
      system_error(kCreateFolderText, folder, failure == EEXIST ? ENOTDIR : failure));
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

std::expected<std::string, ConfigFileError> read_all(int fd, const std::filesystem::path& file) {
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(system_error(kReadText, file, errno));
    }
    if (got == 0) break;
    // A login is a few hundred bytes; anything this large is not our file.
    if (text.size() > (1u << 20)) {
      return std::unexpected(error(kReadText, file, "too large for a credentials file"));
    }
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

// Writes the text into the temporary copy and renames it over the file; 0, or the error number
// of the step that failed.
int replace_file(FileDescriptor& copy, const std::string& copy_path, std::string_view text,
                 const std::filesystem::path& file) {
  if (!write_all(copy.get(), text) || ::fsync(copy.get()) != 0 || !copy.close() ||
      ::rename(copy_path.c_str(), file.c_str()) != 0) {
    return errno;
  }
  return 0;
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
  if (auto made = create_private_folders(folder); !made) return made;
  // The application's own folder is tightened even when an older version made it wider.
  (void)::chmod(folder.c_str(), 0700);

  const auto text = credentials_toml_text(record);
  if (!text) return std::unexpected(text.error());

  // What could not be opened for writing stays as it is, although the rename could replace it:
  // a file the user made read-only, a folder in its place.
  struct stat existing {};
  if (::stat(file.c_str(), &existing) == 0) {
    if (S_ISDIR(existing.st_mode)) return std::unexpected(system_error(kOpenText, file, EISDIR));
    if (!S_ISREG(existing.st_mode)) {
      return std::unexpected(error(kOpenText, file, "not a regular file"));
    }
    if (::access(file.c_str(), W_OK) != 0) {
      return std::unexpected(system_error(kOpenText, file, errno));
    }
  }
  remove_stale_copies(file);
  std::string temporary = temporary_template(file);
  FileDescriptor out(::mkostemp(temporary.data(), O_CLOEXEC));  // mode 0600
  if (!out.valid()) return std::unexpected(system_error(kOpenText, file, errno));

  if (const int failure = replace_file(out, temporary, *text, file); failure != 0) {
    ::unlink(temporary.c_str());
    return std::unexpected(system_error(kWriteText, file, failure));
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
    if (errno != ENOENT) return std::unexpected(system_error(kLoadText, file, errno));
    if (auto made = create_private_folders(file.parent_path()); !made) {
      return std::unexpected(std::move(made.error()));
    }
    Credentials defaults;
    if (auto stored = store_credentials_file(file, defaults); !stored) {
      return std::unexpected(stored.error());
    }
    return defaults;
  }
  auto text = read_all(in.get(), file);
  if (!text) return std::unexpected(text.error());
  if (!utf8::is_valid(*text)) return std::unexpected(error(kReadText, file, "not UTF-8 text"));
  return parse_credentials_toml(*text);
}

}  // namespace quenby
