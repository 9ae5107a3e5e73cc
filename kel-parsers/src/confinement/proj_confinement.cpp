// PROJ's file access and network, confined for every context GDAL makes.
#include "kel_parsers/confinement/proj_confinement.hpp"

#include <ogr_srs_api.h>
#include <proj.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "kel_parsers/confinement/installed_data.hpp"
#include "kel_parsers/confinement/refused_access.hpp"

namespace kel_parsers::confinement {
namespace {

// PROJ's search path as PROJ reports it before anything could change it: its user data folder,
// then PROJ_DATA or the folder it was installed with.
const std::vector<std::string>& data_folders() {
  static const std::vector<std::string> folders = [] {
    std::vector<std::string> found;
    const std::string_view path = proj_info().searchpath;
    for (std::size_t start = 0; start <= path.size();) {
      const std::size_t end = std::min(path.find(':', start), path.size());
      std::string folder = without_trailing_slashes(std::string(path.substr(start, end - start)));
      if (folder.starts_with('/')) found.push_back(std::move(folder));
      start = end + 1;
    }
    return found;
  }();
  return folders;
}

bool is_data(const char* path) {
  if (path == nullptr) return false;
  for (const std::string& folder : data_folders()) {
    if (lies_in_folder(path, folder)) return true;
  }
  return false;
}

// The names PROJ was refused in the process, in the order of their first refusal.
class RefusedNames {
 public:
  void add(std::string_view name) noexcept {
    const std::lock_guard lock(mutex_);
    if (names_.size() >= kMostNames || std::ranges::find(names_, name) != names_.end()) return;
    try {
      names_.emplace_back(name);
      any_.store(true, std::memory_order_release);
    } catch (...) {
      // Out of memory: this refusal stands, only its remembering is lost.
    }
  }
  bool any() const { return any_.load(std::memory_order_acquire); }
  std::optional<std::string> first_named_in(std::string_view definition) const {
    const std::lock_guard lock(mutex_);
    const auto named = [&](const std::string& name) { return names_as_grid(definition, name); };
    const auto found = std::ranges::find_if(names_, named);
    if (found == names_.end()) return std::nullopt;
    return *found;
  }

 private:
  // Enough for every grid and init file a mass import's files could plausibly name.
  static constexpr std::size_t kMostNames = 4096;

  // Whether `text` gives `name` as a horizontal grid: in a PROJ string's "nadgrids=" list, or as
  // a WKT PARAMETERFILE other than a geoid's, with or without the "@" that makes it optional.
  static bool names_as_grid(std::string_view text, std::string_view name) {
    constexpr std::string_view kAfter = " \t\r\n\"',:])";
    for (std::size_t at = text.find(name); at != std::string_view::npos;
         at = text.find(name, at + 1)) {
      const std::size_t end = at + name.size();
      if (end != text.size() && kAfter.find(text[end]) == std::string_view::npos) continue;
      std::size_t begin = at > 0 && text[at - 1] == '@' ? at - 1 : at;
      if (begin > 0 && text[begin - 1] != ',' && text[begin - 1] != '=' && text[begin - 1] != '"') {
        continue;
      }
      // The start of the list the name is one entry of.
      const std::size_t list = text.find_last_of(" \t\r\n\"=", begin == 0 ? 0 : begin - 1);
      if (list == std::string_view::npos) continue;
      const std::string_view before = text.substr(0, list);
      if (text[list] == '=' && before.ends_with("nadgrids")) return true;
      if (text[list] == '"') {
        // A vertical grid ("Geoid (height correction) model file") is set up only to transform.
        constexpr std::string_view kParameter = "PARAMETERFILE[\"";
        const std::size_t parameter = before.rfind(kParameter);
        if (parameter != std::string_view::npos &&
            before.find(']', parameter) == std::string_view::npos &&
            !before.substr(parameter + kParameter.size()).starts_with("Geoid")) {
          return true;
        }
      }
    }
    return false;
  }

  mutable std::mutex mutex_;
  std::vector<std::string> names_;
  std::atomic<bool> any_{false};
};

RefusedNames& refused_names() {
  static auto* const names = new RefusedNames;  // PROJ may call back while the process ends
  return *names;
}

// A name PROJ was refused; the empty name is the finder's answer for a file PROJ's data does not
// hold (see find_in_data), which is missing rather than refused.
void refuse(const char* name) {
  if (name == nullptr || *name == '\0') return;
  note_refused_access(RefusedAccess::Kind::File, name);
  refused_names().add(name);
}

PROJ_FILE_HANDLE* open_data(PJ_CONTEXT* /*context*/, const char* path, PROJ_OPEN_ACCESS access,
                            void* /*user_data*/) {
  if (access != PROJ_OPEN_ACCESS_READ_ONLY || !is_data(path)) {
    refuse(path);
    return nullptr;
  }
  return reinterpret_cast<PROJ_FILE_HANDLE*>(std::fopen(path, "rbe"));
}

std::FILE* stream(PROJ_FILE_HANDLE* handle) {
  return reinterpret_cast<std::FILE*>(handle);
}

size_t read_data(PJ_CONTEXT*, PROJ_FILE_HANDLE* handle, void* buffer, size_t size, void*) {
  return std::fread(buffer, 1, size, stream(handle));
}

size_t write_nothing(PJ_CONTEXT*, PROJ_FILE_HANDLE*, const void*, size_t, void*) {
  return 0;
}

int seek_data(PJ_CONTEXT*, PROJ_FILE_HANDLE* handle, long long offset, int whence, void*) {
  return ::fseeko(stream(handle), static_cast<off_t>(offset), whence) == 0 ? 1 : 0;
}

unsigned long long tell_data(PJ_CONTEXT*, PROJ_FILE_HANDLE* handle, void*) {
  const off_t at = ::ftello(stream(handle));
  return at < 0 ? 0 : static_cast<unsigned long long>(at);
}

void close_data(PJ_CONTEXT*, PROJ_FILE_HANDLE* handle, void*) {
  std::fclose(stream(handle));
}

int data_exists(PJ_CONTEXT*, const char* path, void*) {
  struct stat info {};
  if (!is_data(path)) {
    refuse(path);
    return 0;
  }
  return ::stat(path, &info) == 0 ? 1 : 0;
}

int refuse_change(PJ_CONTEXT*, const char* path, void*) {
  refuse(path);
  return 0;
}

int refuse_rename(PJ_CONTEXT*, const char* from, const char*, void*) {
  refuse(from);
  return 0;
}

constexpr PROJ_FILE_API kDataAccess = {
    1,          open_data,   read_data,     write_nothing, seek_data,    tell_data,
    close_data, data_exists, refuse_change, refuse_change, refuse_rename};

thread_local bool confined_on_this_thread = false;

// PROJ asks the finder for every name that is neither a path nor a URL, before it looks anywhere
// else, and takes any answer it gives as the path to open: the empty path opens nothing, and so
// ends PROJ's search, which would otherwise go on in the current folder.
const char* find_in_data(PJ_CONTEXT* context, const char* name, void* /*user_data*/) {
  proj_context_set_fileapi(context, &kDataAccess, nullptr);
  confined_on_this_thread = true;
  thread_local std::string found;
  found.clear();
  if (name == nullptr || !has_plain_components(name)) {
    refuse(name);
    return found.c_str();
  }
  for (const std::string& folder : data_folders()) {
    std::string candidate = folder + "/" + name;
    struct stat info {};
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
      found = std::move(candidate);
      break;
    }
  }
  return found.c_str();
}

void install() {
  // Read PROJ's search path, and have PROJ load its settings file and look for data beside its
  // library, while files are still PROJ's own to open: both happen once, and the switches below
  // must come after the settings, which could turn the network on.
  data_folders();
  proj_context_set_enable_network(nullptr, 0);
  proj_context_set_fileapi(nullptr, &kDataAccess, nullptr);
  proj_context_set_file_finder(nullptr, find_in_data, nullptr);
  // GDAL's own switch, which it also applies to the contexts it has already made.
  OSRSetPROJEnableNetwork(FALSE);
}

}  // namespace

bool proj_refused_a_name() {
  return refused_names().any();
}

std::optional<RefusedAccess> proj_refusal_named_in(std::string_view definition) {
  if (!proj_refused_a_name()) return std::nullopt;
  std::optional<std::string> name = refused_names().first_named_in(definition);
  if (!name) return std::nullopt;
  return RefusedAccess{RefusedAccess::Kind::File, std::move(*name)};
}

void confine_proj() {
  static std::once_flag confined;
  std::call_once(confined, install);
}

std::expected<void, kel_geometry::ErrorReport> confine_reference_systems_on_this_thread() {
  thread_local bool looked_up = false;
  if (!looked_up) {
    looked_up = true;
    const std::unique_ptr<void, decltype(&OSRRelease)> srs(OSRNewSpatialReference(nullptr),
                                                           OSRRelease);
    if (srs) OSRImportFromEPSG(srs.get(), 4326);
  }
  if (confined_on_this_thread) return {};
  return std::unexpected(kel_geometry::ErrorReport::message(
      "Reference systems cannot be read on this thread: GDAL set PROJ up there before its file "
      "access was confined"));
}

}  // namespace kel_parsers::confinement
