// The native dialogs of the desktop, opened on the main thread for the command tasks.
#pragma once

#include "quenby/dialogs.hpp"

namespace quenby {

class GtkDialogs final : public Dialogs {
 public:
  std::optional<std::filesystem::path> pick_folder() override;
  std::optional<std::filesystem::path> pick_file(const std::vector<FileFilter>& filters) override;
  void show_error_message(const std::string& title, const std::string& message) override;
};

}  // namespace quenby
