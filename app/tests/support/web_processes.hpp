// The page's web processes in tests: finding them, and ending them as a crash does, at once or at
// a given point of the view's next load.
#pragma once

#include <sys/types.h>
#include <webkit2/webkit2.h>

#include <vector>

namespace quenby::testing {

// The web processes this test program started and that still run.
std::vector<pid_t> web_processes();

// Kills the page's processes as a crash ends them; fails the test when there is none.
void kill_web_processes();

// Stops the page's processes where they are (SIGSTOP), as a process that hangs on its way to a
// crash: what the window sends them is never taken in, and the window does not know it yet.
// Fails the test when there is none.
void stop_web_processes();

// Kills the page's process once the view's next load reaches `event`. The UI process serves the
// page's files on the main thread, which runs this handler, so the load cannot finish first.
class KillAtLoadEvent {
 public:
  KillAtLoadEvent(WebKitWebView* view, WebKitLoadEvent event);
  ~KillAtLoadEvent();
  KillAtLoadEvent(const KillAtLoadEvent&) = delete;
  KillAtLoadEvent& operator=(const KillAtLoadEvent&) = delete;

  bool killed() const { return handler_ == 0; }

 private:
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);

  WebKitWebView* view_;
  WebKitLoadEvent event_;
  gulong handler_ = 0;
};

}  // namespace quenby::testing
