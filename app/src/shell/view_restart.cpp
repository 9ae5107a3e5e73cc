// Reloading the page after its process ended.
#include "view_restart.hpp"

#include <string>

#include "kel_helper/tracing.hpp"
#include "quenby/shell/page_origin.hpp"

namespace quenby {
namespace {

constexpr std::string_view trace_target = "quenby::shell";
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

ViewRestart::ViewRestart(WebKitWebView* view, WebKitUserContentManager* manager,
                         std::function<void()> forget_unseen_state)
    : manager_(manager),
      forget_unseen_state_(std::move(forget_unseen_state)),
      marker_(app_document_script(document_data_source("viewRestarted", "true"), marker_world)) {
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_process_ended), this);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
}

void ViewRestart::on_process_ended(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                   gpointer self) {
  auto& restart = *static_cast<ViewRestart*>(self);
  if (restart.restarting_) {
    kel_helper::tracing::event(kel_helper::tracing::Level::error, trace_target,
                               "the page's process {} again before the restarted page loaded; "
                               "the view is not restarted again",
                               reason_text(reason));
    return;
  }
  kel_helper::tracing::event(kel_helper::tracing::Level::warn, trace_target,
                             "the page's process {}; the page is loaded again",
                             reason_text(reason));
  restart.restarting_ = true;
  restart.forget_unseen_state_();
  webkit_user_content_manager_add_script(restart.manager_, restart.marker_.get());
  webkit_web_view_load_uri(view, std::string(page_origin::document_uri).c_str());
}

void ViewRestart::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto& restart = *static_cast<ViewRestart*>(self);
  if (event != WEBKIT_LOAD_FINISHED || !restart.restarting_) return;
  // Only the document loaded for the restart carries the mark.
  webkit_user_content_manager_remove_script(restart.manager_, restart.marker_.get());
  restart.restarting_ = false;
}

}  // namespace quenby
