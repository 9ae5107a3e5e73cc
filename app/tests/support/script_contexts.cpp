// The script-context watch.
#include "support/script_contexts.hpp"

#include <webkit2/webkit2.h>

#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

namespace quenby::testing {

// Counts the page's command calls and follows the script contexts that carried them. An emission
// hook reads the command from each message, raises its count and files it under the message's
// context. The first call in a context also puts a weak reference on it, whose callback drops the
// entry and compares threads. Hook, callback and queries share one State under its mutex, since a
// context may end on another thread, and the State must outlive each context still in `alive`.
struct ScriptContextWatch::State {
  const std::thread::id main = std::this_thread::get_id();
  mutable std::mutex mutex;
  // The contexts alive, each with the commands whose calls it carried.
  std::map<JSCContext*, std::set<std::string>> alive;
  std::map<std::string, std::size_t, std::less<>> calls;
  std::size_t ended_elsewhere = 0;
};

namespace {

using State = ScriptContextWatch::State;

// Parses without exceptions: malformed JSON gives a discarded value, which fails the object check.
// The empty result is still counted, under the empty name.
std::string command_of(JSCValue* message) {
  if (!jsc_value_is_string(message)) return {};
  char* text = jsc_value_to_string(message);
  const auto call = nlohmann::json::parse(text, nullptr, false);
  g_free(text);
  if (!call.is_object() || !call.contains("command") || !call["command"].is_string()) return {};
  return call["command"].get<std::string>();
}

void on_context_ended(gpointer data, GObject* context) {
  auto& state = *static_cast<State*>(data);
  std::lock_guard lock(state.mutex);
  // The context is being disposed, so its pointer serves only as the map key. Erasing it keeps a
  // later context at the same address from inheriting these commands.
  state.alive.erase(reinterpret_cast<JSCContext*>(context));
  if (std::this_thread::get_id() != state.main) ++state.ended_elsewhere;
}

gboolean on_call(GSignalInvocationHint*, guint count, const GValue* values, gpointer data) {
  if (count < 2) return TRUE;
  auto* message = static_cast<JSCValue*>(g_value_get_object(&values[1]));
  if (message == nullptr) return TRUE;
  auto& state = *static_cast<State*>(data);
  const std::string command = command_of(message);
  JSCContext* context = jsc_value_get_context(message);
  std::lock_guard lock(state.mutex);
  ++state.calls[command];
  const auto [entry, added] = state.alive.try_emplace(context);
  entry->second.insert(command);
  // Only for a new entry: a second weak reference would run the callback twice and could count one
  // context's end twice.
  if (added) g_object_weak_ref(G_OBJECT(context), on_context_ended, &state);
  // TRUE keeps the hook installed for the next call.
  return TRUE;
}

guint call_signal() {
  // The signal exists once the class does.
  auto* manager_class = g_type_class_ref(WEBKIT_TYPE_USER_CONTENT_MANAGER);
  const guint signal =
      g_signal_lookup("script-message-with-reply-received", WEBKIT_TYPE_USER_CONTENT_MANAGER);
  g_type_class_unref(manager_class);
  return signal;
}

}  // namespace

ScriptContextWatch::ScriptContextWatch() : state_(std::make_unique<State>()) {
  hook_ = g_signal_add_emission_hook(call_signal(), 0, on_call, state_.get(), nullptr);
}

ScriptContextWatch::~ScriptContextWatch() {
  // Goes first, so that no later call can add a context once `alive` is checked.
  g_signal_remove_emission_hook(call_signal(), hook_);
  std::lock_guard lock(state_->mutex);
  if (!state_->alive.empty()) (void)state_.release();
}

std::size_t ScriptContextWatch::calls(std::string_view command) const {
  std::lock_guard lock(state_->mutex);
  const auto found = state_->calls.find(command);
  return found == state_->calls.end() ? 0 : found->second;
}

bool ScriptContextWatch::ended(std::string_view command) const {
  std::lock_guard lock(state_->mutex);
  if (command.empty()) return !state_->calls.empty() && state_->alive.empty();
  if (!state_->calls.contains(command)) return false;
  for (const auto& [context, commands] : state_->alive) {
    if (commands.contains(std::string(command))) return false;
  }
  return true;
}

std::size_t ScriptContextWatch::ended_elsewhere() const {
  std::lock_guard lock(state_->mutex);
  return state_->ended_elsewhere;
}

}  // namespace quenby::testing
