// This process' resident memory as Linux reports it, for benchmarks that measure how much a
// piece of work holds at its peak.
#pragma once

#include <fstream>
#include <string>
#include <string_view>

namespace bench_support {

// Resets the peak resident memory (VmHWM) to what is resident now.
inline void reset_peak_memory() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

// A field of /proc/self/status ("VmRSS:", "VmHWM:") in megabytes.
inline double resident_megabytes(std::string_view field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(field)) return std::stod(line.substr(field.size())) / 1024.0;
  }
  return 0.0;
}

}  // namespace bench_support
