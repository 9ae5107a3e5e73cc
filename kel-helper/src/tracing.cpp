// Process-wide recorder slot and the per-thread span stack.
#include "kel_helper/tracing.hpp"

#include <atomic>
#include <memory>
#include <mutex>

namespace kel_helper::tracing {
namespace {

// Hands events from any thread to one shared recorder, stamping each with the emitting thread's
// open spans. The atomic flag mirrors whether a recorder is set, so callers can skip building
// messages without taking the mutex.
std::atomic<bool> g_enabled{false};
std::mutex g_mutex;
std::shared_ptr<Recorder> g_recorder;

std::vector<std::string>& span_stack() {
  // One stack per thread, so pushing and popping need no lock, and a span opened on one thread is
  // not seen on another.
  thread_local std::vector<std::string> stack;
  return stack;
}

}  // namespace

std::string_view level_name(Level level) {
  switch (level) {
    case Level::trace:
      return "TRACE";
    case Level::debug:
      return "DEBUG";
    case Level::info:
      return "INFO";
    case Level::warn:
      return "WARN";
    case Level::error:
      return "ERROR";
  }
  return "UNKNOWN";
}

void set_recorder(Recorder recorder) {
  std::lock_guard lock(g_mutex);
  g_recorder = recorder ? std::make_shared<Recorder>(std::move(recorder)) : nullptr;
  // Set under the same lock as the pointer, so concurrent calls cannot leave the flag and the
  // recorder disagreeing.
  g_enabled.store(g_recorder != nullptr, std::memory_order_release);
}

bool enabled() {
  return g_enabled.load(std::memory_order_acquire);
}

void emit(Level level, std::string_view target, std::string message) {
  std::shared_ptr<Recorder> recorder;
  {
    std::lock_guard lock(g_mutex);
    // Calling through a copy, outside the lock, lets a recorder call set_recorder without
    // deadlock; it may also run on several threads at once.
    recorder = g_recorder;
  }
  // The recorder may have been detached since the caller checked enabled().
  if (!recorder) return;
  (*recorder)(Event{level, std::string(target), std::move(message), span_stack()});
}

std::vector<std::string> current_spans() {
  return span_stack();
}

Span::Span(std::string name) {
  span_stack().push_back(std::move(name));
}

Span::~Span() {
  // Removes the newest name, whichever it is, so spans must end in reverse order on the thread
  // that opened them.
  span_stack().pop_back();
}

struct ScopedCapture::State {
  mutable std::mutex mutex;
  std::vector<Event> events;
};

ScopedCapture::ScopedCapture() : state_(std::make_shared<State>()) {
  // The lambda shares ownership of the state, so an emit still running when the guard is destroyed
  // has somewhere to write.
  set_recorder([state = state_](const Event& event) {
    std::lock_guard lock(state->mutex);
    state->events.push_back(event);
  });
}

ScopedCapture::~ScopedCapture() {
  set_recorder({});
}

std::vector<Event> ScopedCapture::events() const {
  std::lock_guard lock(state_->mutex);
  return state_->events;
}

}  // namespace kel_helper::tracing
