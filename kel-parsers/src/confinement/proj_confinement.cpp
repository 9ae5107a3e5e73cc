// PROJ's file access and network, confined for every context GDAL makes.
#include "kel_parsers/confinement/proj_confinement.hpp"

#include <fcntl.h>
#include <ogr_srs_api.h>
#include <proj.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kel_parsers/confinement/installed_data.hpp"
#include "kel_parsers/confinement/refused_access.hpp"
#include "kel_parsers/confinement/refused_grid_names.hpp"

namespace kel_parsers::confinement {
namespace {

// The real path of `path`, with every link resolved; none when it names nothing.
std::optional<std::string> real_path(const char* path) {
  const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path, nullptr), std::free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

// A folder of PROJ's installed data, as PROJ gives it and by its real path.
struct DataFolder {
  std::string given;
  std::string real;
};

// PROJ's search path as PROJ reports it before anything could change it (PROJ_DATA, or the folder
// it was installed with), without its user data folder, which holds what a user or another
// program put there, not PROJ's data.
const std::vector<DataFolder>& data_folders() {
  static const std::vector<DataFolder> folders = [] {
    std::vector<DataFolder> found;
    const char* user = proj_context_get_user_writable_directory(nullptr, 0);
    const std::optional<std::string> user_folder = user == nullptr ? std::nullopt : real_path(user);
    const std::string_view path = proj_info().searchpath;
    for (std::size_t start = 0; start <= path.size();) {
      const std::size_t end = std::min(path.find(':', start), path.size());
      std::string folder = without_trailing_slashes(std::string(path.substr(start, end - start)));
      start = end + 1;
      if (!folder.starts_with('/')) continue;
      std::optional<std::string> real = real_path(folder.c_str());
      if (!real || real == user_folder) continue;
      found.push_back({std::move(folder), without_trailing_slashes(std::move(*real))});
    }
    return found;
  }();
  return folders;
}

// Whether `path`, as it is given, names something in PROJ's installed data.
bool is_data(const char* path) {
  return path != nullptr && std::ranges::any_of(data_folders(), [&](const DataFolder& folder) {
           return lies_in_folder(path, folder.given) || lies_in_folder(path, folder.real);
         });
}

// A path PROJ asks for: served by its real path, missing, or refused.
struct DataLookup {
  std::optional<std::string> served;
  bool refused = false;
};

// Serves `path` when it lies in PROJ's installed data and so does what it leads to, links
// resolved: a link there to a file elsewhere is refused as that file would be.
DataLookup look_up_data(const char* path) {
  if (!is_data(path)) return {.refused = true};
  std::optional<std::string> real = real_path(path);
  if (!real) return {};
  const bool inside = std::ranges::any_of(
      data_folders(), [&](const DataFolder& folder) { return lies_in_folder(*real, folder.real); });
  if (!inside) return {.refused = true};
  return {.served = std::move(real)};
}

RefusedGridNames& refused_names() {
  static auto* const names = new RefusedGridNames;  // PROJ may call back while the process ends
  return *names;
}

// A name PROJ was refused; the empty name is the finder's answer for a file PROJ's data does not
// hold (see find_in_data), which is missing rather than refused.
void refuse(const char* name) {
  if (name == nullptr || *name == '\0') return;
  note_refused_access(RefusedAccess::Kind::File, name);
  refused_names().add(name);
}

// Installed data looked up here, by the rules above.
ProjData look_up_here(ProjDataAsk ask, std::string_view name) {
  const std::string given(name);
  if (ask == ProjDataAsk::find) {
    if (!has_plain_components(given)) return {ProjData::Answer::refused};
    for (const DataFolder& folder : data_folders()) {
      const std::string candidate = folder.real + "/" + given;
      const DataLookup data = look_up_data(candidate.c_str());
      if (data.refused) return {ProjData::Answer::refused};
      struct stat info {};
      if (data.served && ::stat(data.served->c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
        return {ProjData::Answer::served, *data.served};
      }
    }
    return {};
  }
  const DataLookup data = look_up_data(given.c_str());
  if (data.refused) return {ProjData::Answer::refused};
  if (!data.served) return {};
  ProjData found{ProjData::Answer::served, *data.served};
  if (ask == ProjDataAsk::open) {
    found.file = Descriptor(::open(data.served->c_str(), O_RDONLY | O_CLOEXEC));
    if (found.file.get() < 0) return {};
  }
  return found;
}

std::atomic<ProjDataSource> data_source{&look_up_here};

ProjData look_up(ProjDataAsk ask, std::string_view name) {
  return data_source.load()(ask, name);
}

PROJ_FILE_HANDLE* open_data(PJ_CONTEXT* /*context*/, const char* path, PROJ_OPEN_ACCESS access,
                            void* /*user_data*/) {
  if (path == nullptr || access != PROJ_OPEN_ACCESS_READ_ONLY) {
    refuse(path);
    return nullptr;
  }
  ProjData data = look_up(ProjDataAsk::open, path);
  if (data.answer == ProjData::Answer::refused) refuse(path);
  if (data.answer != ProjData::Answer::served || data.file.get() < 0) return nullptr;
  std::FILE* opened = ::fdopen(data.file.get(), "rb");
  if (opened != nullptr) (void)data.file.release();
  return reinterpret_cast<PROJ_FILE_HANDLE*>(opened);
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
  if (path == nullptr) return 0;
  const ProjData data = look_up(ProjDataAsk::exists, path);
  if (data.answer == ProjData::Answer::refused) refuse(path);
  return data.answer == ProjData::Answer::served ? 1 : 0;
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
  const ProjData data =
      name == nullptr ? ProjData{ProjData::Answer::refused} : look_up(ProjDataAsk::find, name);
  if (data.answer == ProjData::Answer::refused) refuse(name);
  if (data.answer == ProjData::Answer::served) found = data.path;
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

ProjData look_up_proj_data(ProjDataAsk ask, std::string_view name) {
  return look_up_here(ask, name);
}

void take_proj_data_from(ProjDataSource source) {
  data_source.store(source);
}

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
