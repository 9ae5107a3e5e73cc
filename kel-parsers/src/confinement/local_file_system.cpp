// GDAL's local file system, replaced by one that serves GDAL's installed data alone.
#include "kel_parsers/confinement/local_file_system.hpp"

#include <cpl_conv.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

#include "kel_parsers/confinement/filtered_file_system.hpp"
#include "kel_parsers/confinement/installed_data.hpp"
#include "kel_parsers/confinement/refused_access.hpp"

namespace kel_parsers::confinement {
namespace {

thread_local int local_file_access = 0;

// GDAL's data folder as GDAL itself finds it: its configuration, or the folder of a file every
// installation carries.
std::string gdal_data_folder() {
  if (const char* configured = CPLGetConfigOption("GDAL_DATA", nullptr)) {
    return without_trailing_slashes(configured);
  }
  const char* found = CPLFindFile("gdal", "gdalvrt.xsd");
  if (found == nullptr) return {};
  return std::filesystem::path(found).parent_path().string();
}

// GDAL looks for a data file it does not have in the current folder last, as "./<name>": a search
// of its own, refused as the rest, but not one a file's content asked for.
bool is_data_search(const char* path) {
  return path != nullptr && std::string_view(path).starts_with("./") &&
         std::string_view(path).find('/', 2) == std::string_view::npos;
}

// Only the data folder's files reach the local file system GDAL had, to be read or looked up;
// a thread that holds LocalFileAccess is served as before.
class ConfinedLocalFiles final : public FilteredFileSystem {
 public:
  ConfinedLocalFiles(VSIFilesystemHandler* local, std::string data_folder)
      : FilteredFileSystem(local), data_folder_(std::move(data_folder)) {}

 protected:
  bool passes(const char* path, FileUse use) override {
    if (local_file_access > 0) return true;
    if ((use == FileUse::Read || use == FileUse::Stat) && path != nullptr &&
        lies_in_folder(path, data_folder_)) {
      return true;
    }
    // Asking what a path supports touches nothing and names nothing of a file's content.
    if (use != FileUse::Ask && !is_data_search(path)) {
      note_refused_access(RefusedAccess::Kind::File, path ? path : "");
    }
    return false;
  }

 private:
  std::string data_folder_;
};

void install_confined_local_files() {
  // The file system GDAL had stays, for the life of the process, as the one ours hands on to.
  VSIFilesystemHandler* local = VSIFileManager::GetHandler("");
  VSIFileManager::InstallHandler("", new ConfinedLocalFiles(local, gdal_data_folder()));
}

}  // namespace

void confine_gdal_local_files() {
  static std::once_flag confined;
  std::call_once(confined, install_confined_local_files);
}

LocalFileAccess::LocalFileAccess() noexcept {
  ++local_file_access;
}

LocalFileAccess::~LocalFileAccess() {
  --local_file_access;
}

}  // namespace kel_parsers::confinement
