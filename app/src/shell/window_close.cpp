// Closing the window during an upload.
#include "window_close.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "kel_helper/tracing.hpp"
#include "quenby/shell/main_thread.hpp"
#include "trace_targets.hpp"

namespace quenby {
namespace {

// What the stopped upload left on the server, for whoever finds a commit with fewer profiles than
// the folder held.
std::string stopped_upload_text(const UploadRecord& record, bool ended) {
  const std::string how =
      ended ? "the upload was stopped as the window closed"
            : fmt::format("the upload did not end within {} s of its stop; as the window closed",
                          WindowClose::stop_wait.count());
  // A record without a commit id ends here, so the lines below can dereference the id.
  if (!record.commit_id) return fmt::format("{}: no commit was made, nothing was stored", how);
  std::string text = fmt::format("{}: {} of {} profiles were stored in commit {}", how,
                                 record.stored.size(), record.planned, *record.commit_id);
  if (!record.stored.empty()) text += fmt::format(": {}", fmt::join(record.stored, ", "));
  // The profile under way may have reached the server whole before its call was cancelled.
  if (!ended) text += "; the profile then being sent may be stored too";
  return text;
}

}  // namespace

// Both registrations keep raw addresses into this object: the weak pointer that of `window_`, the
// signal handler `this`. The object must therefore stay where it was built, and the destructor has
// to undo both.
WindowClose::WindowClose(GtkWindow* window, Dialogs& dialogs, std::shared_ptr<UploadWatch> upload)
    : window_(window), dialogs_(dialogs), upload_(std::move(upload)) {
  g_object_add_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete_event), this);
}

// The timer holds a raw `this` and must go first. The dialog's answer and the upload's end need no
// undoing, as they reach this object through `self_`, which expires with it.
WindowClose::~WindowClose() {
  if (stop_wait_source_ != 0) g_source_remove(stop_wait_source_);
  if (window_ != nullptr) {
    g_signal_handlers_disconnect_by_data(window_, this);
    g_object_remove_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
  }
}

gboolean WindowClose::on_delete_event(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<WindowClose*>(self)->request();
  // The window is closed by `request` or not at all.
  return TRUE;
}

// A request that comes while the question is open or the upload is stopping is dropped, and its
// `kept_open` does not run.
void WindowClose::request(std::function<void()> kept_open) {
  if (window_ == nullptr || asking_ || stopping_) return;
  if (!upload_->running()) {
    close();
    return;
  }
  // Set before the dialog opens, so that further clicks on the close button do not stack up a
  // second question.
  asking_ = true;
  const std::weak_ptr<WindowClose*> alive = self_;
  dialogs_.ask(
      Question{.title = gtk_window_get_title(window_),
               .text = std::string(kUploadRunningQuestion),
               .answers = {std::string(kContinueUploadAnswer), std::string(kStopAndQuitAnswer)},
               .default_answer = 0,
               .close_answer = 0},
      [alive, kept_open = std::move(kept_open)](std::size_t answer) {
        const auto self = alive.lock();
        if (!self) return;
        (*self)->asking_ = false;
        // The answer is an index into `answers`: 1 stops the upload, while 0, which also stands
        // for closing the box, keeps it.
        if (answer == 1) {
          (*self)->stop_upload_then_close();
        } else if (kept_open) {
          kept_open();
        }
      });
}

void WindowClose::stop_upload_then_close() {
  // The window may have gone while the question was open.
  if (window_ == nullptr) return;
  stopping_ = true;
  // The page starts nothing more while the window waits for the upload's end.
  if (GtkWidget* view = gtk_bin_get_child(GTK_BIN(window_))) gtk_widget_set_sensitive(view, FALSE);
  // The timer exists before the stop is requested, so `close_after_stop` finds its id to remove
  // however soon the upload's end is reported.
  stop_wait_source_ =
      g_timeout_add_seconds(static_cast<guint>(stop_wait.count()), on_stop_wait_over, this);
  upload_->request_stop();
  const std::weak_ptr<WindowClose*> alive = self_;
  // The end may be reported on another thread, so the callback only passes the weak pointer on; it
  // is locked on the main thread, where the window and the flags are used.
  upload_->when_ended([alive] {
    run_on_main_thread([alive] {
      if (const auto self = alive.lock()) (*self)->close_after_stop(true);
    });
  });
}

gboolean WindowClose::on_stop_wait_over(gpointer self) {
  auto& close = *static_cast<WindowClose*>(self);
  // This source is removed by the return value below; with the id cleared, `close_after_stop` does
  // not remove it too.
  close.stop_wait_source_ = 0;
  close.close_after_stop(false);
  return G_SOURCE_REMOVE;
}

// The upload's end and the timer both lead here. Whichever comes first clears `stopping_`, so the
// other returns at once and the window is closed and logged once.
void WindowClose::close_after_stop(bool upload_ended) {
  if (!stopping_) return;
  stopping_ = false;
  if (stop_wait_source_ != 0) {
    g_source_remove(stop_wait_source_);
    stop_wait_source_ = 0;
  }
  kel_helper::tracing::event(kel_helper::tracing::Level::warn, shell_trace_target, "{}",
                             stopped_upload_text(upload_->record(), upload_ended));
  close();
}

// Destroying the widget emits no "delete-event", so this does not run into `on_delete_event`,
// which would refuse the close.
void WindowClose::close() {
  if (window_ != nullptr) gtk_widget_destroy(GTK_WIDGET(window_));
}

}  // namespace quenby
