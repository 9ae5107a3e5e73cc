// The native dialogs of the desktop, opened on the main thread for the command tasks.
#pragma once

#include <gtk/gtk.h>

#include <filesystem>
#include <optional>

#include "quenby/dialogs.hpp"

namespace quenby {

class GtkDialogs final : public Dialogs {
 public:
  GtkDialogs() = default;
  ~GtkDialogs() override;
  GtkDialogs(const GtkDialogs&) = delete;
  GtkDialogs& operator=(const GtkDialogs&) = delete;

  // The window the dialogs belong to: they open over it, a chooser carries its title, and
  // they close with it. Call on the main thread; the window may be destroyed first.
  void set_parent(GtkWindow* window);

  std::optional<std::filesystem::path> pick_folder() override;
  std::optional<std::filesystem::path> pick_file(const std::vector<FileFilter>& filters) override;
  void show_error_message(const std::string& title, const std::string& message) override;
  // A modal message box over the window with one button an answer.
  void ask(Question question, QuestionAnswered answered) override;

 private:
  // Where a chooser opens: the folder of its last choice while that still exists, otherwise
  // the home folder. Without it GTK opens in "Recent", where a typed path is not accepted.
  struct StartFolder {
    std::optional<std::filesystem::path> last;
    std::filesystem::path get() const;
  };

  std::optional<std::filesystem::path> choose(GtkFileChooserAction action,
                                              std::vector<FileFilter> filters, StartFolder& start);
  std::optional<std::filesystem::path> run_chooser(GtkFileChooserAction action,
                                                   const std::vector<FileFilter>& filters,
                                                   StartFolder& start);

  // Touched on the main thread only.
  GtkWindow* parent_ = nullptr;  // a weak pointer: GTK clears it when the window goes
  StartFolder folder_start_;
  StartFolder file_start_;
};

}  // namespace quenby
