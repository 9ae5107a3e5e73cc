// What a call reaches beyond the folder it was given: files opened in another folder, paths that
// reach GDAL's local file system, and connections to a local port.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "kel_testing/folder_openings.hpp"

namespace kel_parsers::confinement::testing {

using FolderOpenings = kel_testing::FolderOpenings;

// Records every call that reaches GDAL's local file system, beneath the file system the readers
// put in its place (confine_gdal_local_files): whatever GDAL opens, stats or lists on the machine
// itself. The recording file system is set up before anything else of GDAL in the test program,
// by a test environment, so that the readers' own set-up finds it as GDAL's.
class LocalFileCalls {
 public:
  // Records the calls for paths below `folder`, from construction on.
  explicit LocalFileCalls(std::filesystem::path folder);
  ~LocalFileCalls();
  LocalFileCalls(const LocalFileCalls&) = delete;
  LocalFileCalls& operator=(const LocalFileCalls&) = delete;

  // The paths recorded since construction or the last call.
  [[nodiscard]] std::vector<std::string> take();

 private:
  std::filesystem::path folder_;
};

// The current folder of the process, changed for the life of its owner: where a library looks for
// a name it finds nowhere else.
class CurrentFolder {
 public:
  explicit CurrentFolder(const std::filesystem::path& folder);
  ~CurrentFolder();
  CurrentFolder(const CurrentFolder&) = delete;
  CurrentFolder& operator=(const CurrentFolder&) = delete;

 private:
  std::filesystem::path previous_;
};

// A TCP socket listening on 127.0.0.1 at a free port and never accepting: a connection made to
// it waits in its queue, where connected() sees it.
class Listener {
 public:
  Listener();
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  [[nodiscard]] int port() const { return port_; }
  // "http://127.0.0.1:<port>/" followed by `path`.
  [[nodiscard]] std::string url(const std::string& path) const;
  [[nodiscard]] bool connected() const;

 private:
  int descriptor_ = -1;
  int port_ = 0;
};

}  // namespace kel_parsers::confinement::testing
