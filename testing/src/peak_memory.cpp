// The peak and current resident memory, as /proc/self/status reports them.
#include "kel_testing/peak_memory.hpp"

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace kel_testing {
namespace {

// A size field of /proc/self/status ("VmRSS:", "VmHWM:") in bytes; 0 when it is missing.
std::uint64_t status_bytes(std::string_view field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (!line.starts_with(field)) continue;
    std::istringstream fields(line.substr(field.size()));
    std::uint64_t kilobytes = 0;
    fields >> kilobytes;
    return kilobytes * 1024;
  }
  return 0;
}

}  // namespace

PeakMemory::PeakMemory() {
  // "5" resets the high-water mark of resident memory to what is resident now.
  std::ofstream("/proc/self/clear_refs") << "5";
  resident_at_start_ = status_bytes("VmRSS:");
}

std::uint64_t PeakMemory::peak_bytes() const {
  return status_bytes("VmHWM:");
}

std::uint64_t PeakMemory::growth_bytes() const {
  const std::uint64_t peak = peak_bytes();
  return peak > resident_at_start_ ? peak - resident_at_start_ : 0;
}

}  // namespace kel_testing
