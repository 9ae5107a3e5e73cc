// Settling a page call exactly once.
#include <fmt/format.h>

#include <memory>
#include <utility>

#include "quenby/command.hpp"

namespace quenby {

Responder::~Responder() {
  if (settle_) {
    // Reached only when a call's task was dropped before it could answer.
    settle(std::unexpected(std::string("The command ended without an answer")));
  }
}

void Responder::settle(CommandOutcome outcome) {
  if (!settle_) return;
  if (!run_on_home_) {
    auto settle = std::exchange(settle_, nullptr);
    settle(std::move(outcome));
    return;
  }
  // The home thread takes the function out of the cell, calls it and ends it: whichever thread
  // drops the last copy of the work, it drops an empty cell.
  auto cell = std::make_shared<Settle>(std::exchange(settle_, nullptr));
  run_on_home_([cell, outcome = std::move(outcome)]() mutable {
    const Settle settle = std::exchange(*cell, nullptr);
    settle(std::move(outcome));
  });
}

CommandError not_available_yet(std::string_view command) {
  return CommandError{fmt::format("The command {} is not available yet", command)};
}

}  // namespace quenby
