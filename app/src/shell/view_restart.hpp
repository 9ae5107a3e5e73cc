// Restarting the view when the web view's process ends.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>

#include "page_scripts.hpp"

namespace quenby {

// When the web view's process ends (it crashed, or went past its memory limit), the window keeps
// its last frame and no click does anything. This loads the page anew instead, once
// `forget_unseen_state` has dropped what of the native state a new page cannot show, and marks
// the new document (`data-view-restarted`) so that the page says in its status line that the
// view was restarted. A process that ends again before the new page has loaded is left ended,
// so that a page that cannot start does not restart forever.
class ViewRestart {
 public:
  // `view` and `manager` must outlive this object, and so must whatever the callback uses.
  ViewRestart(WebKitWebView* view, WebKitUserContentManager* manager,
              std::function<void()> forget_unseen_state);
  ViewRestart(const ViewRestart&) = delete;
  ViewRestart& operator=(const ViewRestart&) = delete;

 private:
  static void on_process_ended(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                               gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);

  WebKitUserContentManager* manager_;
  std::function<void()> forget_unseen_state_;
  UserScriptPtr marker_;
  bool restarting_ = false;
};

}  // namespace quenby
