// Folders whose names change under a reader: links to outside files renamed over the names of
// its files while it reads, and system call filters that take the kernel's confined open away.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kel_testing {

// One name of a folder and what is renamed over it, in turn: a symbolic link to `outside`, then
// a hard link to `inside` (a file on the folder's own disk), or nothing at all where `inside` is
// none.
struct NameSwap {
  std::string name;
  std::filesystem::path outside;
  std::optional<std::filesystem::path> inside;
};

// Swaps every name of `swaps` in `folder`, one after another and again, on a thread of its own
// from construction until destruction. Each swap is an atomic rename, so that the name is never
// missing where the inside file is kept.
class NameSwapper {
 public:
  NameSwapper(std::filesystem::path folder, std::vector<NameSwap> swaps);
  ~NameSwapper();
  NameSwapper(const NameSwapper&) = delete;
  NameSwapper& operator=(const NameSwapper&) = delete;

  // Completed rounds over all names.
  [[nodiscard]] std::uint64_t rounds() const { return rounds_.load(); }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> rounds_{0};
  std::jthread swapping_;
};

// Installs a system call filter that answers openat2 with EPERM, as container runtimes whose
// filter was written before openat2 existed do, for the rest of the calling process's life.
// Only for a process of its own (a death test's child). False when it could not be installed.
[[nodiscard]] bool refuse_openat2();

}  // namespace kel_testing
