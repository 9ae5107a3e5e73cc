// The one way GDAL reaches a dataset's files: a file system of our own that serves only the
// files we opened.
//
// GDAL opens a dataset's files by name: the main file, whatever files its driver looks for beside
// it, SQLite's journals. Whatever lay under such a name when GDAL opened it was read, so a link
// swapped in between our checks and GDAL's open led out of the folder. GDAL is therefore never
// given a name it resolves itself: every file it may read is opened by us, once, below the
// folder's descriptor without following links (dataset_files), and GDAL reads those descriptors
// through a file system installed on a private prefix. A name we did not open does not exist
// there, and nothing there can be written, created, renamed or removed.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kel_parsers/lib/descriptor.hpp"

namespace kel_parsers::confinement {

// A file we opened for GDAL, under the name GDAL asks for it by.
struct ServedFile {
  std::string name;
  Descriptor descriptor;
};

// The files of one dataset and the real folder that holds them, which GDAL's messages name
// instead of ours.
struct FileSet {
  std::filesystem::path folder;
  std::vector<ServedFile> files;

  [[nodiscard]] const ServedFile* find(std::string_view name) const;
};

// The files of one dataset, served for as long as this lives. GDAL's dataset must be closed
// before it goes; a file GDAL still has open keeps its descriptor until GDAL closes it.
class ServedFiles {
 public:
  explicit ServedFiles(FileSet files);
  ~ServedFiles();
  ServedFiles(const ServedFiles&) = delete;
  ServedFiles& operator=(const ServedFiles&) = delete;

  // The path by which GDAL opens the file `name`: "/vsikelconfined/<number>/<name>".
  [[nodiscard]] std::string path_of(std::string_view name) const;
  // The file served as `name`, for our own reading of it; none when it is not served.
  [[nodiscard]] const ServedFile* find(std::string_view name) const;

 private:
  std::shared_ptr<const FileSet> set_;
  std::uint64_t number_ = 0;
};

// True when `path` lies under the prefix GDAL reads served files by: a file of a user's dataset.
[[nodiscard]] bool is_served_path(std::string_view path);

// `message` with each path under a folder still served replaced by the real path, so that what
// GDAL says about a file names the file the user knows.
[[nodiscard]] std::string with_real_paths(std::string message);

}  // namespace kel_parsers::confinement
