// Processor time as the system counts it, for benchmarks whose work runs partly in programs they
// start and whose cost the wall clock alone hides on a busy machine.
#pragma once

#include <sys/resource.h>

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

}  // namespace bench_support
