// Finding and starting the HDF5 reader program.
#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace kel_parsers::resqml::detail {

// The reader program beside `program_folder` where it lies there, else `built` (where this build
// put it, for programs that run from the build tree, such as tests).
[[nodiscard]] std::filesystem::path choose_reader_program(
    const std::filesystem::path& program_folder, const std::filesystem::path& built);

// The reader program for this process: beside the running program (the folder of
// /proc/self/exe), else where this build put it.
[[nodiscard]] std::filesystem::path hdf5_reader_program();

// Starts `arguments` (the program first) with `socket` at kSocketDescriptor and `file` at
// kFileDescriptor, standard input and output on /dev/null, standard error shared, no other
// descriptor, default signal handling, and only the sanitizers' settings of this process's
// environment. The child asks to be ended when the thread that started it ends, so every child
// is started by one thread that lasts as long as the process, whichever thread asks. The child's
// pid, or the errno of the failed start.
[[nodiscard]] std::expected<pid_t, int> spawn_reader(const std::vector<std::string>& arguments,
                                                     int socket, int file);

}  // namespace kel_parsers::resqml::detail
