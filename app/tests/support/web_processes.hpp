// The page's web processes in tests: finding them, and ending them as a crash does, at once, at
// a given point of the view's next load, or as the page calls the native side.
#pragma once

#include <sys/types.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>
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

// Kills the page's processes as the window receives the first command call from the page that
// `when` picks by the command's name, before the window handles that call: the page dies right
// after it sent the call, whatever it would have done next. `when` runs on the main thread.
class KillAtCommand {
 public:
  KillAtCommand(WebKitWebView* view, std::function<bool(const std::string& command)> when);
  ~KillAtCommand();
  KillAtCommand(const KillAtCommand&) = delete;
  KillAtCommand& operator=(const KillAtCommand&) = delete;

  // The command at whose call the page was killed; empty until then.
  const std::string& killed_at() const { return killed_at_; }

 private:
  static gboolean on_call(GSignalInvocationHint* hint, guint count, const GValue* values,
                          gpointer self);

  WebKitUserContentManager* manager_;
  std::function<bool(const std::string&)> when_;
  guint signal_ = 0;
  gulong hook_ = 0;
  std::string killed_at_;
};

}  // namespace quenby::testing
