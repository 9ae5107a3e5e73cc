// The error of a main-view command body, and taking a managed state's lock.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "quenby/command.hpp"

namespace quenby {

// Carries the exact text the page shows; it becomes a `CommandError` only at the command
// boundary.
struct WorkflowError {
  std::string text;
  bool operator==(const WorkflowError&) const = default;
};

template <typename T>
using WorkflowResult = std::expected<T, WorkflowError>;

[[nodiscard]] inline CommandError to_command_error(WorkflowError error) {
  return CommandError{std::move(error.text)};
}

// A poisoned lock becomes the lock site's own text instead of ending the process.
template <typename State>
[[nodiscard]] WorkflowResult<typename State::Guard> lock_state(State& state,
                                                               std::string_view poisoned_text) {
  auto guard = state.lock();
  if (!guard) return std::unexpected(WorkflowError{std::string(poisoned_text)});
  return std::move(*guard);
}

}  // namespace quenby
