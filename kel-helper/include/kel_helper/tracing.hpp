// Structured tracing: named spans and events with a target, sent to one recorder.
//
// No recorder is attached by default, so an event costs a single atomic load.
// Tests and the application attach one with `set_recorder`.
#pragma once

#include <fmt/format.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kel_helper::tracing {

enum class Level { trace, debug, info, warn, error };

std::string_view level_name(Level level);

struct Event {
  Level level;
  std::string target;
  std::string message;
  // Names of the spans open on the emitting thread, outermost first.
  std::vector<std::string> spans;
};

using Recorder = std::function<void(const Event&)>;

// Replaces the process-wide recorder; an empty function detaches it.
void set_recorder(Recorder recorder);

// True when a recorder is attached. Callers check it before building a message.
bool enabled();

void emit(Level level, std::string_view target, std::string message);

// Names of the spans open on the calling thread, outermost first.
std::vector<std::string> current_spans();

template <typename... Args>
void event(Level level, std::string_view target, fmt::format_string<Args...> format,
           Args&&... args) {
  if (enabled()) emit(level, target, fmt::format(format, std::forward<Args>(args)...));
}

// Marks the current thread as working inside the named operation until destroyed.
class Span {
 public:
  explicit Span(std::string name);
  ~Span();
  Span(const Span&) = delete;
  Span& operator=(const Span&) = delete;
};

// Attaches a recorder for the lifetime of the guard and collects every event; for tests.
class ScopedCapture {
 public:
  ScopedCapture();
  ~ScopedCapture();
  ScopedCapture(const ScopedCapture&) = delete;
  ScopedCapture& operator=(const ScopedCapture&) = delete;

  std::vector<Event> events() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace kel_helper::tracing
