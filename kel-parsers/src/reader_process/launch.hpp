// Starting a reader program as the fork server of this process, from one thread kept for it.
#pragma once

#include <sys/types.h>

#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kel_parsers/lib/descriptor.hpp"

namespace kel_parsers::reader_process {

// A fork server this process started. It is reaped as soon as it ends, by the thread that started
// it, so that a server that ends between two files is no zombie until the next one is opened; or
// by end(), whichever comes first.
class ForkServerProcess {
 public:
  ForkServerProcess(pid_t pid, int pidfd) : pid_(pid), pidfd_(pidfd) {}
  ForkServerProcess(const ForkServerProcess&) = delete;
  ForkServerProcess& operator=(const ForkServerProcess&) = delete;

  // Ends the server where it still runs, waits until it is reaped, and says how it ended, as
  // ended_as does.
  [[nodiscard]] std::string end();
  // Reaps the server where it has ended; whether it is reaped.
  bool reap_if_ended();
  // Readable once the server has ended; negative where the kernel gives none.
  [[nodiscard]] int pidfd() const { return pidfd_.get(); }

 private:
  const pid_t pid_;
  const Descriptor pidfd_;
  std::mutex mutex_;  // reaps once
  std::optional<std::string> ended_;
};

// Starts `arguments` (the program first) with `socket` at kSocketDescriptor, `started_pids` at
// kStartedPidDescriptor, standard input and output on /dev/null, standard error shared, no other
// descriptor, whatever this process has open, default signal handling, and only the sanitizers'
// settings of this process's environment: the reader program's fork server, whose readers are
// children of this process too. The child asks to be ended when the thread that started it ends,
// and so do the readers, so every child is started by one thread that lasts as long as the
// process, whichever thread asks. The server, or the errno of the failed start.
[[nodiscard]] std::expected<std::shared_ptr<ForkServerProcess>, int> spawn_fork_server(
    const std::vector<std::string>& arguments, int socket, int started_pids);

}  // namespace kel_parsers::reader_process
