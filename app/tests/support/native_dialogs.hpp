// Answering the application's real GTK dialogs in tests. A chooser runs its own loop on the
// main thread until it is answered, so the test answers it from a source of that loop.
#pragma once

#include <gtk/gtk.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quenby::testing {

// What a dialog showed when it opened.
struct DialogSeen {
  GtkWindow* parent = nullptr;
  std::string title;
  // Choosers: the folder shown; none while GTK shows "Recent" or a search.
  std::optional<std::filesystem::path> folder;
  std::vector<std::string> filters;
  // Message boxes: the message.
  std::string text;
};

// Watches for the next dialog of `type` (a chooser or a message box) to open, notes what it
// shows and answers it: a chooser with `choice` (none: cancel), a message box with OK.
class NextDialog {
 public:
  NextDialog(GType type, std::optional<std::filesystem::path> choice = std::nullopt);
  ~NextDialog();
  NextDialog(const NextDialog&) = delete;
  NextDialog& operator=(const NextDialog&) = delete;

  // Iterates the main loop until the dialog was answered; none when it never opened or never
  // took the choice.
  std::optional<DialogSeen> answered();

 private:
  static gboolean tick(gpointer self);
  bool answer(GtkWindow* dialog);

  // How long a chooser may take to look up the folder it opens in; well above what a loaded
  // machine needs for a local folder.
  static constexpr std::chrono::seconds folder_lookup_time{30};
  // How long a chooser may take to take the choice; past it the chooser is cancelled and
  // `answered` gives nothing.
  static constexpr std::chrono::seconds answer_time{60};

  GType type_;
  std::optional<std::filesystem::path> choice_;
  std::optional<DialogSeen> seen_;
  std::chrono::steady_clock::time_point folder_deadline_;
  std::chrono::steady_clock::time_point answer_deadline_;
  bool done_ = false;
  guint source_ = 0;
};

// Presses and releases `keyval` (GDK_KEY_Return, say) as the keyboard does, in the widget that
// has the focus of `window`.
void press_key(GtkWindow* window, guint keyval);

}  // namespace quenby::testing
