// Closing the window, which asks first while an upload runs.
#pragma once

#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "quenby/dialogs.hpp"
#include "quenby/upload_watch.hpp"

namespace quenby {

inline constexpr std::string_view kUploadRunningQuestion =
    "An upload is running. Stop it and quit?";
inline constexpr std::string_view kContinueUploadAnswer = "Continue Upload";
inline constexpr std::string_view kStopAndQuitAnswer = "Stop and Quit";

// Handles every request to close the window (its close button, the keyboard, the shell). While no
// upload runs, the window closes at once. While one runs, a native dialog asks first; when the
// user stops the upload, it ends as a failed upload ends (its profile under way is cancelled),
// and the window closes once it has ended, or after `stop_wait` at the latest. The log then says
// which profiles the stopped upload stored in which commit.
class WindowClose {
 public:
  static constexpr std::chrono::seconds stop_wait{15};

  // `dialogs` must outlive this object; the window may go first.
  WindowClose(GtkWindow* window, Dialogs& dialogs, std::shared_ptr<UploadWatch> upload);
  ~WindowClose();
  WindowClose(const WindowClose&) = delete;
  WindowClose& operator=(const WindowClose&) = delete;

  // Closes the window, or asks first; `kept_open` runs when the user keeps the upload running.
  void request(std::function<void()> kept_open = {});

 private:
  static gboolean on_delete_event(GtkWidget* window, GdkEvent* event, gpointer self);
  static gboolean on_stop_wait_over(gpointer self);
  void stop_upload_then_close();
  void close_after_stop(bool upload_ended);
  void close();

  GtkWindow* window_;  // a weak pointer: GTK clears it when the window goes
  Dialogs& dialogs_;
  std::shared_ptr<UploadWatch> upload_;
  bool asking_ = false;
  bool stopping_ = false;
  guint stop_wait_source_ = 0;
  // The upload's end and the answer arrive later; they find this object gone when it is.
  std::shared_ptr<WindowClose*> self_ = std::make_shared<WindowClose*>(this);
};

}  // namespace quenby
