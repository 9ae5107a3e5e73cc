// Restarting the view when the web view's process ends.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "page_scripts.hpp"
#include "quenby/dialogs.hpp"

namespace quenby {

inline constexpr std::string_view kViewNotRestartedText =
    "The view stopped unexpectedly and could not be restarted.";
inline constexpr std::string_view kRetryAnswer = "Retry";
inline constexpr std::string_view kQuitAnswer = "Quit";

// When the web view's process ends (it crashed, or went past its memory limit), the window keeps
// its last frame and no click does anything. This loads the page anew instead, once
// `forget_unseen_state` has dropped what of the native state a new page cannot show, and marks
// the new document (`data-view-restarted`) so that the page says in its status line that the
// view was restarted. A process that ends again before the new page has loaded is not restarted
// on its own, so that a page that cannot start does not restart forever: a native dialog over the
// window says that the view could not be restarted, and the user retries or quits.
class ViewRestart {
 public:
  struct Actions {
    // Drops what of the native state a new page cannot show; runs before every new load.
    std::function<void()> forget_unseen_state;
    // Closes the window as its close button does; `kept_open` runs when the window stays.
    std::function<void(std::function<void()> kept_open)> close_window;
  };

  // `view`, `manager` and `dialogs` must outlive this object, and so must what the actions use.
  ViewRestart(WebKitWebView* view, WebKitUserContentManager* manager, Dialogs& dialogs,
              std::string dialog_title, Actions actions);
  ViewRestart(const ViewRestart&) = delete;
  ViewRestart& operator=(const ViewRestart&) = delete;

 private:
  static void on_process_ended(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                               gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  void restart();
  void ask_retry_or_quit();

  WebKitWebView* view_;
  WebKitUserContentManager* manager_;
  Dialogs& dialogs_;
  std::string dialog_title_;
  Actions actions_;
  UserScriptPtr marker_;
  bool marked_ = false;
  bool restarting_ = false;
  // Answers that come after this object is gone find it expired.
  std::shared_ptr<ViewRestart*> self_ = std::make_shared<ViewRestart*>(this);
};

}  // namespace quenby
