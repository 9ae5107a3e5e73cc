// Processor time as the system counts it, for benchmarks whose work runs partly in programs they
// start and whose cost the wall clock alone hides on a busy machine.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace bench_support {

// User and system seconds for `who`: RUSAGE_SELF counts every thread of this process,
// RUSAGE_CHILDREN only the children that have ended and been reaped.
inline double cpu_seconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Processor seconds of the running process `pid`, with those of the children it reaped itself
// (a fork server that waits for the readers it starts keeps their time there, not in ours); zero
// once it has ended.
inline double running_process_cpu_seconds(pid_t pid) {
  std::ifstream stat_file("/proc/" + std::to_string(pid) + "/stat");
  const std::string stat((std::istreambuf_iterator<char>(stat_file)), {});
  // The fields after the program's name, which may hold spaces: state, then utime, stime, cutime
  // and cstime as the 12th to the 15th.
  std::istringstream fields(stat.substr(stat.rfind(')') + 1));
  std::string field;
  for (int n = 1; n <= 11 && fields >> field; ++n) {
  }
  double ticks[4] = {};
  for (double& value : ticks) {
    if (!(fields >> value)) return 0.0;
  }
  return (ticks[0] + ticks[1] + ticks[2] + ticks[3]) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Processor seconds of this process's children: those that ended and were reaped, and those that
// still run, such as the HDF5 reader's fork server, which lasts as long as this process and starts
// every reader.
inline double children_cpu_seconds() {
  double seconds = cpu_seconds(RUSAGE_CHILDREN);
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    std::ifstream children(task.path() / "children");
    for (pid_t child = 0; children >> child;) seconds += running_process_cpu_seconds(child);
  }
  return seconds;
}

}  // namespace bench_support
