// Settling a page call exactly once.
#include <fmt/format.h>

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
  auto settle = std::exchange(settle_, nullptr);
  settle(std::move(outcome));
}

CommandError not_available_yet(std::string_view command) {
  return CommandError{fmt::format("The command {} is not available yet", command)};
}

}  // namespace quenby
