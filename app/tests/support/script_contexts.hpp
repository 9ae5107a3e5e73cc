// The script contexts in which WebKit hands the page's command calls to the native side, and the
// thread on which each of them ended.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace quenby::testing {

// Watches every command call of every page from its construction on, on the thread that
// constructs it (the main thread). WebKit gives each call's message in a script context that the
// native side holds until it has answered; that context must end on the main thread.
class ScriptContextWatch {
 public:
  ScriptContextWatch();
  ~ScriptContextWatch();
  ScriptContextWatch(const ScriptContextWatch&) = delete;
  ScriptContextWatch& operator=(const ScriptContextWatch&) = delete;

  // How many calls of `command` arrived so far.
  [[nodiscard]] std::size_t calls(std::string_view command) const;
  // Whether every context that carried a call of `command` so far has ended (false before the
  // first call); with an empty name, every context that carried any call.
  [[nodiscard]] bool ended(std::string_view command = {}) const;
  // How many of the contexts that ended so far ended on another thread than the main thread.
  [[nodiscard]] std::size_t ended_elsewhere() const;

  struct State;

 private:
  // Left to the contexts still alive when the watch ends, whose end would still reach it.
  std::unique_ptr<State> state_;
  unsigned long hook_ = 0;
};

}  // namespace quenby::testing
