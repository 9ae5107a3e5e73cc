// Moving a message's bytes through a reader's socket before a deadline.
#pragma once

#include <chrono>
#include <cstddef>
#include <span>

namespace kel_parsers::resqml::detail {

enum class Transfer { done, closed, timed_out };

// Sends or receives all of `bytes` through `socket` before `deadline`, polling while it would
// block.
[[nodiscard]] Transfer transfer(int socket, bool sending, std::span<std::byte> bytes,
                                std::chrono::steady_clock::time_point deadline);

// Waits until `socket` may take bytes (`sending`) or has bytes or its end to give: `done`;
// `timed_out` once `deadline` has passed, `closed` where waiting failed.
[[nodiscard]] Transfer await_ready(int socket, bool sending,
                                   std::chrono::steady_clock::time_point deadline);

}  // namespace kel_parsers::resqml::detail
