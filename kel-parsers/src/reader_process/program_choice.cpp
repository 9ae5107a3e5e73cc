// The running program's folder from /proc/self/exe; the build tree is this build's, compiled in.
#include "program_choice.hpp"

#include <unistd.h>

#include <algorithm>
#include <system_error>

namespace kel_parsers::reader_process {

std::filesystem::path choose_reader_program(const std::filesystem::path& program_folder,
                                            const std::filesystem::path& build_tree,
                                            const std::filesystem::path& built,
                                            std::string_view program_name) {
  if (program_folder.empty()) return built;
  const std::filesystem::path beside = program_folder / program_name;
  if (access(beside.c_str(), X_OK) == 0) return beside;
  // The running program's path is the kernel's, without links; the build tree's is as configured.
  std::error_code error;
  const std::filesystem::path tree = std::filesystem::weakly_canonical(build_tree, error);
  if (error || tree.empty()) return beside;
  const std::filesystem::path folder = program_folder.lexically_normal();
  const bool in_tree =
      std::mismatch(tree.begin(), tree.end(), folder.begin(), folder.end()).first == tree.end();
  return in_tree ? built : beside;
}

std::filesystem::path reader_program(std::string_view program_name,
                                     const std::filesystem::path& built) {
  std::error_code error;
  const std::filesystem::path running = std::filesystem::read_symlink("/proc/self/exe", error);
  return choose_reader_program(error ? std::filesystem::path() : running.parent_path(),
                               KQ_BUILD_TREE, built, program_name);
}

}  // namespace kel_parsers::reader_process
