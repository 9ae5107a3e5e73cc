// The most memory this process has held resident while a piece of work ran, for tests that a
// reader or a call stays bounded by what it needs, not by what its input announces.
#pragma once

#include <cstdint>

namespace kel_testing {

// Starts counting the peak anew at construction. Linux keeps the peak per process, so the
// figures cover every thread, gRPC's and the sanitizers' included.
class PeakMemory {
 public:
  PeakMemory();
  // The peak since construction; 0 where the system does not tell.
  [[nodiscard]] std::uint64_t peak_bytes() const;
  // How far the peak rose above what the process held at construction: what the work cost at
  // most, whatever earlier work (or a sanitizer's quarantine) left resident.
  [[nodiscard]] std::uint64_t growth_bytes() const;

 private:
  std::uint64_t resident_at_start_ = 0;
};

}  // namespace kel_testing
