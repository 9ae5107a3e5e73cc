// Bounded waits for calls that a FIFO under a file's name could stall.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <vector>

namespace kel_testing {

// How long a call that should refuse a FIFO at once may take on a loaded machine.
inline constexpr std::chrono::seconds kFifoBound{30};

// Makes a FIFO at `path`, as a hostile folder would hold one where a file is expected.
[[nodiscard]] bool make_fifo(const std::filesystem::path& path);

// Runs `call` on a thread of its own and waits up to `bound` for it to end. A call still running
// then is taken to be stuck on one of `fifos`: their writing ends are opened and closed until the
// call ends, so that a failing test reports instead of hanging. True when the call ended within
// the bound.
[[nodiscard]] bool ends_within(std::chrono::seconds bound,
                               const std::vector<std::filesystem::path>& fifos,
                               const std::function<void()>& call);

}  // namespace kel_testing
