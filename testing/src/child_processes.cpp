// Children as /proc lists them, thread by thread.
#include "kel_testing/child_processes.hpp"

#include <filesystem>
#include <fstream>
#include <string>

namespace kel_testing {

std::vector<pid_t> child_processes_named(std::string_view name) {
  std::vector<pid_t> named;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    std::ifstream children(task.path() / "children");
    pid_t child = 0;
    while (children >> child) {
      std::ifstream comm("/proc/" + std::to_string(child) + "/comm");
      std::string program;
      if (std::getline(comm, program) && program == name) named.push_back(child);
    }
  }
  return named;
}

}  // namespace kel_testing
