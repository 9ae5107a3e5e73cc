// The native dialogs that command bodies open, behind an interface tests can script.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quenby {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;

  // Both wait until the user closes the dialog; none when it was cancelled.
  virtual std::optional<std::filesystem::path> pick_folder() = 0;
  virtual std::optional<std::filesystem::path> pick_file(
      const std::vector<FileFilter>& filters) = 0;

  // Shows an error message box with a single OK button and returns at once.
  virtual void show_error_message(const std::string& title, const std::string& message) = 0;
};

}  // namespace quenby
