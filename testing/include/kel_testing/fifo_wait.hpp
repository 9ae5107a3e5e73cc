// Bounded waits for calls that a FIFO under a file's name could stall.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>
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

// The same release for a test that must wait on its own thread (a window's main loop): from
// `bound` after its start until its end, the writing ends of `fifos` are opened and closed, so
// that a call stuck on one ends and the test fails on its own bounded waits.
class FifoReleaser {
 public:
  FifoReleaser(std::chrono::seconds bound, std::vector<std::filesystem::path> fifos);
  FifoReleaser(const FifoReleaser&) = delete;
  FifoReleaser& operator=(const FifoReleaser&) = delete;
  ~FifoReleaser() = default;

 private:
  std::jthread releasing_;
};

}  // namespace kel_testing
