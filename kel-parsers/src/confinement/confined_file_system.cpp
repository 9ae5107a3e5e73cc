// The file system through which GDAL reads the files we opened for it.
#include "kel_parsers/confinement/confined_file_system.hpp"

#include <cpl_vsi.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace kel_parsers::confinement {
namespace {

// GDAL keeps the pointer it is given to the prefix, which must therefore live as long as the
// process: a string literal.
constexpr const char* kPrefixText = "/vsikelconfined/";
constexpr std::string_view kPrefix = kPrefixText;

// The sets being served, by number. Several imports may run at once, each with its own set.
class Registry {
 public:
  std::uint64_t add(std::shared_ptr<const FileSet> set) {
    const std::uint64_t number = next_.fetch_add(1, std::memory_order_relaxed);
    const std::lock_guard lock(mutex_);
    sets_.emplace(number, std::move(set));
    return number;
  }
  void remove(std::uint64_t number) {
    const std::lock_guard lock(mutex_);
    sets_.erase(number);
  }
  std::shared_ptr<const FileSet> find(std::uint64_t number) const {
    const std::lock_guard lock(mutex_);
    const auto found = sets_.find(number);
    return found == sets_.end() ? nullptr : found->second;
  }

 private:
  std::atomic<std::uint64_t> next_{1};
  mutable std::mutex mutex_;
  std::unordered_map<std::uint64_t, std::shared_ptr<const FileSet>> sets_;
};

Registry& registry() {
  static auto* const served = new Registry;  // outlives GDAL handles closed at exit
  return *served;
}

// "<number>/<name>", as GDAL hands a path under the prefix to the callbacks.
struct ServedName {
  std::uint64_t number = 0;
  std::string_view name;
};

std::optional<ServedName> parse(std::string_view path) {
  ServedName parsed;
  const auto [end, error] = std::from_chars(path.data(), path.data() + path.size(), parsed.number);
  if (error != std::errc{} || end == path.data() + path.size() || *end != '/') return std::nullopt;
  parsed.name = path.substr(static_cast<std::size_t>(end - path.data()) + 1);
  return parsed;
}

// The set and file GDAL asks for by `path`, or none: errno is then set as a missing file's.
struct Found {
  std::shared_ptr<const FileSet> set;
  const ServedFile* file = nullptr;
};

std::optional<Found> find_served(const char* path) {
  const std::optional<ServedName> parsed = parse(path);
  std::shared_ptr<const FileSet> set = parsed ? registry().find(parsed->number) : nullptr;
  const ServedFile* file = set ? set->find(parsed->name) : nullptr;
  if (file == nullptr) {
    errno = ENOENT;
    return std::nullopt;
  }
  return Found{std::move(set), file};
}

// One open of a served file: its own position over the shared descriptor.
struct Handle {
  std::shared_ptr<const FileSet> set;
  int descriptor = -1;
  vsi_l_offset offset = 0;
  bool at_end = false;
};

void* open_served(void* /*user_data*/, const char* path, const char* access) {
  // The readers only read: whatever GDAL or SQLite would write, create or extend is refused.
  if (access == nullptr || std::strpbrk(access, "wa+") != nullptr) {
    errno = EACCES;
    return nullptr;
  }
  std::optional<Found> found = find_served(path);
  if (!found) return nullptr;
  return new Handle{std::move(found->set), found->file->descriptor.get()};
}

// Whether `path` names a served set's folder ("<number>/" or "<number>"), which drivers look up
// as they walk a name back towards the root to find the part of it that is there.
bool is_served_folder(const char* path) {
  const std::string folder = std::string(path) + "/";
  const std::optional<ServedName> parsed = parse(folder);
  return parsed && parsed->name.find_first_not_of('/') == std::string_view::npos &&
         registry().find(parsed->number) != nullptr;
}

int stat_served(void* /*user_data*/, const char* path, VSIStatBufL* info, int /*flags*/) {
  if (is_served_folder(path)) {
    *info = VSIStatBufL{};
    info->st_mode = S_IFDIR | S_IRUSR | S_IXUSR;
    return 0;
  }
  const std::optional<Found> found = find_served(path);
  if (!found) return -1;
  return ::fstat64(found->file->descriptor.get(), info);
}

vsi_l_offset tell_served(void* file) {
  return static_cast<Handle*>(file)->offset;
}

int seek_served(void* file, vsi_l_offset offset, int whence) {
  auto* handle = static_cast<Handle*>(file);
  vsi_l_offset base = 0;
  if (whence == SEEK_CUR) {
    base = handle->offset;
  } else if (whence == SEEK_END) {
    struct stat info {};
    if (::fstat(handle->descriptor, &info) != 0) return -1;
    base = static_cast<vsi_l_offset>(info.st_size);
  } else if (whence != SEEK_SET) {
    errno = EINVAL;
    return -1;
  }
  handle->offset = base + offset;
  handle->at_end = false;
  return 0;
}

size_t read_served(void* file, void* buffer, size_t size, size_t count) {
  auto* handle = static_cast<Handle*>(file);
  if (size == 0 || count == 0) return 0;
  if (count > std::numeric_limits<size_t>::max() / size) {
    errno = EINVAL;
    return 0;
  }
  const size_t wanted = size * count;
  size_t got = 0;
  while (got < wanted) {
    if (handle->offset + got > static_cast<vsi_l_offset>(std::numeric_limits<off_t>::max())) break;
    const ssize_t read = ::pread(handle->descriptor, static_cast<char*>(buffer) + got, wanted - got,
                                 static_cast<off_t>(handle->offset + got));
    if (read < 0 && errno == EINTR) continue;
    if (read <= 0) break;
    got += static_cast<size_t>(read);
  }
  handle->offset += got;
  if (got < wanted) handle->at_end = true;
  return got / size;
}

int end_of_served(void* file) {
  return static_cast<Handle*>(file)->at_end ? 1 : 0;
}

int close_served(void* file) {
  delete static_cast<Handle*>(file);
  return 0;
}

// Without unlink, rename, mkdir and rmdir callbacks GDAL refuses those calls on the prefix; no
// listing either, so a driver finds only the names it asks for.
void install_file_system() {
  VSIFilesystemPluginCallbacksStruct* callbacks = VSIAllocFilesystemPluginCallbacksStruct();
  callbacks->open = open_served;
  callbacks->stat = stat_served;
  callbacks->tell = tell_served;
  callbacks->seek = seek_served;
  callbacks->read = read_served;
  callbacks->eof = end_of_served;
  callbacks->close = close_served;
  VSIInstallPluginHandler(kPrefixText, callbacks);
  VSIFreeFilesystemPluginCallbacksStruct(callbacks);
}

}  // namespace

const ServedFile* FileSet::find(std::string_view name) const {
  const auto found = std::ranges::find(files, name, &ServedFile::name);
  return found == files.end() ? nullptr : &*found;
}

ServedFiles::ServedFiles(FileSet files) : set_(std::make_shared<const FileSet>(std::move(files))) {
  static std::once_flag installed;
  std::call_once(installed, install_file_system);
  number_ = registry().add(set_);
}

ServedFiles::~ServedFiles() {
  registry().remove(number_);
}

std::string ServedFiles::path_of(std::string_view name) const {
  return std::string(kPrefix) + std::to_string(number_) + "/" + std::string(name);
}

const ServedFile* ServedFiles::find(std::string_view name) const {
  return set_->find(name);
}

bool is_served_path(std::string_view path) {
  return path.starts_with(kPrefix);
}

std::string with_real_paths(std::string message) {
  for (std::size_t at = message.find(kPrefix); at != std::string::npos;
       at = message.find(kPrefix, at)) {
    const std::size_t number_at = at + kPrefix.size();
    const std::optional<ServedName> parsed = parse(std::string_view(message).substr(number_at));
    const std::shared_ptr<const FileSet> set = parsed ? registry().find(parsed->number) : nullptr;
    if (!set) {
      at = number_at;
      continue;
    }
    const std::size_t name_at = message.find('/', number_at) + 1;
    std::string real = set->folder.string();
    if (!real.empty() && real.back() != '/') real += '/';
    message.replace(at, name_at - at, real);
    at += real.size();
  }
  return message;
}

}  // namespace kel_parsers::confinement
