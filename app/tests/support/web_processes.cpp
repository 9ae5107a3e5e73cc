// Finding and ending the page's web processes.
#include "support/web_processes.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

namespace quenby::testing {

// By the name WebKit gives them.
std::vector<pid_t> web_processes() {
  std::vector<pid_t> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // "pid (comm) state ppid ...": the name may hold blanks, so it is read up to the last ')'.
    const auto open = line.find('(');
    const auto close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    // A process ended but not yet reaped is no longer there for the page.
    if (parent == ::getpid() && state != 'Z' &&
        line.substr(open + 1, close - open - 1) == "WebKitWebProces") {
      found.push_back(std::stoi(line.substr(0, open)));
    }
  }
  return found;
}

namespace {

void signal_web_processes(int signal_number) {
  const auto pids = web_processes();
  ASSERT_FALSE(pids.empty());
  for (const pid_t pid : pids) ::kill(pid, signal_number);
}

}  // namespace

void kill_web_processes() {
  signal_web_processes(SIGKILL);
}

void stop_web_processes() {
  signal_web_processes(SIGSTOP);
}

KillAtLoadEvent::KillAtLoadEvent(WebKitWebView* view, WebKitLoadEvent event)
    : view_(view), event_(event) {
  handler_ = g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
}

KillAtLoadEvent::~KillAtLoadEvent() {
  if (handler_ != 0) g_signal_handler_disconnect(view_, handler_);
}

void KillAtLoadEvent::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  auto& kill = *static_cast<KillAtLoadEvent*>(self);
  if (event != kill.event_) return;
  kill_web_processes();
  g_signal_handler_disconnect(view, kill.handler_);
  kill.handler_ = 0;
}

// An emission hook, not a handler: the window's own handler stops the emission, and a hook runs
// before any handler.
KillAtCommand::KillAtCommand(WebKitWebView* view,
                             std::function<bool(const std::string& command)> when)
    : manager_(webkit_web_view_get_user_content_manager(view)), when_(std::move(when)) {
  signal_ = g_signal_lookup("script-message-with-reply-received", WEBKIT_TYPE_USER_CONTENT_MANAGER);
  hook_ = g_signal_add_emission_hook(signal_, 0, on_call, this, nullptr);
}

KillAtCommand::~KillAtCommand() {
  if (hook_ != 0) g_signal_remove_emission_hook(signal_, hook_);
}

gboolean KillAtCommand::on_call(GSignalInvocationHint*, guint count, const GValue* values,
                                gpointer self) {
  auto& kill = *static_cast<KillAtCommand*>(self);
  if (count < 2 || g_value_get_object(&values[0]) != kill.manager_) return TRUE;
  auto* message = static_cast<JSCValue*>(g_value_get_object(&values[1]));
  if (message == nullptr || !jsc_value_is_string(message)) return TRUE;
  char* raw = jsc_value_to_string(message);
  const auto call = nlohmann::json::parse(raw, nullptr, false);
  g_free(raw);
  if (!call.is_object() || !call.contains("command") || !call["command"].is_string()) return TRUE;
  const auto command = call["command"].get<std::string>();
  if (!kill.when_(command)) return TRUE;
  kill_web_processes();
  kill.killed_at_ = command;
  // Removes the hook.
  kill.hook_ = 0;
  return FALSE;
}

}  // namespace quenby::testing
