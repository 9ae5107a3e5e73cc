// One command call from the page: its outcome, the responder that settles it and the
// context every command body runs in.
#pragma once

#include <expected>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "quenby/dialogs.hpp"
#include "quenby/serial_lane.hpp"
#include "quenby/state_registry.hpp"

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

struct CommandCall {
  std::string name;
  nlohmann::json args;
  Responder responder;
};

// Everything a command body may reach besides its arguments.
struct CommandContext {
  const StateRegistry& states;
  kel_helper::TaskPool& tasks;
  Dialogs& dialogs;
  // Commands whose calls must run and answer in the order the page made them.
  std::shared_ptr<SerialLane> in_order = std::make_shared<SerialLane>();
};

// The text a body answers while its work is not part of the application yet.
[[nodiscard]] CommandError not_available_yet(std::string_view command);

}  // namespace quenby
