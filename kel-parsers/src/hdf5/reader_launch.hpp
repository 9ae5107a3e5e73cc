// Finding and starting the HDF5 reader program.
#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kel_parsers/lib/descriptor.hpp"

namespace kel_parsers::resqml::detail {

// The reader program beside `program_folder` where it lies there; else, for a program that runs
// from inside `build_tree` (such as a test), `built`, where this build put it; else the one beside
// it still, which then cannot start: an installed or copied program never runs the build tree's.
[[nodiscard]] std::filesystem::path choose_reader_program(
    const std::filesystem::path& program_folder, const std::filesystem::path& build_tree,
    const std::filesystem::path& built);

// The reader program for this process, chosen from the folder of the running program
// (/proc/self/exe) and this build's tree.
[[nodiscard]] std::filesystem::path hdf5_reader_program();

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

}  // namespace kel_parsers::resqml::detail
