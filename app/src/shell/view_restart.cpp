// Reloading the page after its process ended.
#include "view_restart.hpp"

#include <string>

#include "kel_helper/tracing.hpp"
#include "quenby/shell/page_origin.hpp"
#include "trace_targets.hpp"

namespace quenby {
namespace {

constexpr const char* marker_world = "quenby-restart";

const char* reason_text(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "went past its memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      break;
  }
  return "was ended";
}

}  // namespace

ViewRestart::ViewRestart(WebKitWebView* view, WebKitUserContentManager* manager, Dialogs& dialogs,
                         std::string dialog_title, Actions actions)
    : view_(view),
      manager_(manager),
      dialogs_(dialogs),
      dialog_title_(std::move(dialog_title)),
      actions_(std::move(actions)),
      marker_(app_document_script(document_data_source("viewRestarted", "true"), marker_world)) {
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_process_ended), this);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
}

void ViewRestart::on_process_ended(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                   gpointer self) {
  auto& restart = *static_cast<ViewRestart*>(self);
  if (restart.restarting_) {
    kel_helper::tracing::event(kel_helper::tracing::Level::error, shell_trace_target,
                               "the page's process {} again before the restarted page loaded; "
                               "the view is restarted only when the user retries",
                               reason_text(reason));
    restart.ask_retry_or_quit();
    return;
  }
  kel_helper::tracing::event(kel_helper::tracing::Level::warn, shell_trace_target,
                             "the page's process {}; the page is loaded again",
                             reason_text(reason));
  restart.restart();
}

// WebKit launches the new process at once. Loading later would not spare the application
// WebKit's own abort when a process ends before it has told its id ("readPIDFromPeer"), only move
// the moment at which a second end brings it about.
void ViewRestart::restart() {
  restarting_ = true;
  actions_.forget_unseen_state();
  if (!marked_) {
    webkit_user_content_manager_add_script(manager_, marker_.get());
    marked_ = true;
  }
  webkit_web_view_load_uri(view_, std::string(page_origin::document_uri).c_str());
}

void ViewRestart::ask_retry_or_quit() {
  const std::weak_ptr<ViewRestart*> alive = self_;
  dialogs_.ask(Question{.title = dialog_title_,
                        .text = std::string(kViewNotRestartedText),
                        .answers = {std::string(kRetryAnswer), std::string(kQuitAnswer)},
                        .default_answer = 0,
                        // Closing the box must not leave a window whose view is gone.
                        .close_answer = 0},
               [alive](std::size_t answer) {
                 const auto self = alive.lock();
                 if (!self) return;
                 ViewRestart& restart = **self;
                 if (answer == 0) {
                   restart.restart();
                   return;
                 }
                 // A window kept open (an upload runs and the user keeps it) still has no view.
                 restart.actions_.close_window([alive] {
                   if (const auto again = alive.lock()) (*again)->ask_retry_or_quit();
                 });
               });
}

void ViewRestart::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto& restart = *static_cast<ViewRestart*>(self);
  if (event != WEBKIT_LOAD_FINISHED || !restart.restarting_) return;
  // Only the documents loaded for a restart carry the mark.
  webkit_user_content_manager_remove_script(restart.manager_, restart.marker_.get());
  restart.marked_ = false;
  restart.restarting_ = false;
}

}  // namespace quenby
