// PROJ's file access and network, confined for every context GDAL makes.
#include "kel_parsers/confinement/proj_confinement.hpp"

#include <ogr_srs_api.h>
#include <proj.h>
#include <sys/stat.h>

#include <algorithm>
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

// A name PROJ was refused; the empty name is the finder's answer for a file PROJ's data does not
// hold (see find_in_data), which is missing rather than refused.
void refuse(const char* name) {
  if (name != nullptr && *name != '\0') note_refused_access(RefusedAccess::Kind::File, name);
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
