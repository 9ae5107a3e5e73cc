// One command call from the page: its outcome, the responder that settles it and the
// context every command body runs in.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "quenby/dialogs.hpp"
#include "quenby/serial_lane.hpp"
#include "quenby/state_registry.hpp"
#include "quenby/upload_watch.hpp"

namespace kel_helper {
class TaskPool;
}

namespace quenby {

// The display text a command answers instead of a value; the page shows it unchanged.
struct CommandError {
  std::string text;
};

template <typename T>
using CommandAnswer = std::expected<T, CommandError>;

// Resolves the page's call with a JSON value, or rejects it with a text.
using CommandOutcome = std::expected<nlohmann::json, std::string>;

// Settles one pending call of the page exactly once. A responder that is dropped
// unsettled (its task never ran, or ended without an answer) rejects the call, so the
// page is never left waiting.
class Responder {
 public:
  using Settle = std::function<void(CommandOutcome)>;

  explicit Responder(Settle settle) : settle_(std::move(settle)) {}
  Responder(Responder&& other) noexcept : settle_(std::exchange(other.settle_, nullptr)) {}
  Responder& operator=(Responder&&) = delete;
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;
  ~Responder();

  // Later calls after the first do nothing.
  void settle(CommandOutcome outcome);

 private:
  Settle settle_;
};

// Counts the pages the window has loaded. When the view is loaded anew, calls of the page before
// are answered to nobody: what they would store, the new page never shows.
class PageGeneration {
 public:
  [[nodiscard]] std::uint64_t current() const { return current_.load(); }
  // Called before the new page loads and before the native side forgets what it cannot show.
  void advance() { ++current_; }

 private:
  std::atomic<std::uint64_t> current_{0};
};

// Whether the page that made a call is still the one the window shows. Bodies that store what
// the page chose check it under the lock of what they store: a view loaded anew advances the page
// before it forgets, under the same locks, what the new page cannot show.
using PageShown = std::function<bool()>;

// For calls that no page made.
inline bool any_page_shown() {
  return true;
}

// The rejection of a call whose page is gone; nobody reads it.
inline constexpr std::string_view kPageGoneText = "The page that made this call is gone";

struct CommandCall {
  std::string name;
  nlohmann::json args;
  Responder responder;
  // The page that made the call.
  std::uint64_t page = 0;
};

// Everything a command body may reach besides its arguments.
struct CommandContext {
  const StateRegistry& states;
  kel_helper::TaskPool& tasks;
  Dialogs& dialogs;
  // Commands whose calls must run and answer in the order the page made them.
  std::shared_ptr<SerialLane> in_order = std::make_shared<SerialLane>();
  std::shared_ptr<PageGeneration> pages = std::make_shared<PageGeneration>();
  // The profile upload, which the window stops when the user closes it during one, and whose
  // end a page loaded anew during it still shows.
  std::shared_ptr<UploadWatch> upload = std::make_shared<UploadWatch>();
};

// The text a body answers while its work is not part of the application yet.
[[nodiscard]] CommandError not_available_yet(std::string_view command);

}  // namespace quenby
