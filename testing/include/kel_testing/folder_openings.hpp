// Files opened in a folder, as the kernel reports them: for the tests that nothing outside the
// folder a reader was given is read.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kel_testing {

// Records every opening of a file (or of the folder itself) in one folder, from construction on,
// through inotify. The kernel queues the event while the opening call runs, so a call that
// returned has left its openings to be taken.
class FolderOpenings {
 public:
  explicit FolderOpenings(const std::filesystem::path& folder);
  ~FolderOpenings();
  FolderOpenings(const FolderOpenings&) = delete;
  FolderOpenings& operator=(const FolderOpenings&) = delete;

  // The names opened since construction or the last call, "." for the folder itself.
  [[nodiscard]] std::vector<std::string> take();

 private:
  int descriptor_ = -1;
};

}  // namespace kel_testing
