// Which reader program an importing process starts: the one installed beside it, or, for a program
// that runs from this build tree, the one this build put there.
#pragma once

#include <filesystem>
#include <string_view>

namespace kel_parsers::reader_process {

// The reader program named `program_name` beside `program_folder` where it lies there; else, for a
// program that runs from inside `build_tree` (such as a test), `built`, where this build put it;
// else the one beside it still, which then cannot start: an installed or copied program never runs
// the build tree's.
[[nodiscard]] std::filesystem::path choose_reader_program(
    const std::filesystem::path& program_folder, const std::filesystem::path& build_tree,
    const std::filesystem::path& built, std::string_view program_name);

// The reader program named `program_name` for this process, chosen from the folder of the running
// program (/proc/self/exe) and this build's tree, where this build put it at `built`.
[[nodiscard]] std::filesystem::path reader_program(std::string_view program_name,
                                                   const std::filesystem::path& built);

}  // namespace kel_parsers::reader_process
