// Finding and starting the HDF5 reader program.
#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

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

// Starts `arguments` (the program first) with `socket` at kSocketDescriptor, standard input and
// output on /dev/null, standard error shared, no other descriptor, default signal handling, and
// only the sanitizers' settings of this process's environment: the reader program's fork server,
// whose readers are children of this process too. The child asks to be ended when the thread that
// started it ends, and so do the readers, so every child is started by one thread that lasts as
// long as the process, whichever thread asks. The child's pid, or the errno of the failed start.
[[nodiscard]] std::expected<pid_t, int> spawn_fork_server(const std::vector<std::string>& arguments,
                                                          int socket);

}  // namespace kel_parsers::resqml::detail
