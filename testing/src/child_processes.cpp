// Children as /proc lists them, thread by thread.
#include "kel_testing/child_processes.hpp"

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace kel_testing {

namespace {

// The children of this process's threads that `keep` keeps, given their /proc folder.
template <typename Keep>
std::vector<pid_t> children_where(Keep keep) {
  std::vector<pid_t> kept;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    std::ifstream children(task.path() / "children");
    pid_t child = 0;
    while (children >> child) {
      if (keep(std::filesystem::path("/proc") / std::to_string(child))) kept.push_back(child);
    }
  }
  return kept;
}

}  // namespace

std::vector<pid_t> child_processes_named(std::string_view name) {
  return children_where([name](const std::filesystem::path& process) {
    std::ifstream comm(process / "comm");
    std::string program;
    return std::getline(comm, program) && program == name;
  });
}

std::vector<pid_t> unreaped_child_processes() {
  return children_where([](const std::filesystem::path& process) {
    // "pid (name) state ...": the name may hold spaces and parentheses, the state follows the
    // last parenthesis.
    std::ifstream stat(process / "stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const auto name_end = line.rfind(')');
    return name_end != std::string::npos && line.compare(name_end, 3, ") Z") == 0;
  });
}

}  // namespace kel_testing
