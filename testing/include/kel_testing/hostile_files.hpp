// Files that cost the disk nothing but claim to be huge, and the memory a test process has used
// at its peak, for tests that a reader's memory stays bounded by what it needs, not by what a
// file's size or content announces.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace kel_testing {

// Writes `head` and extends the file with zeros to `size` bytes without writing them (a sparse
// file: reading it gives zeros, the disk holds only the head).
[[nodiscard]] std::expected<void, std::string> write_sparse_file(const std::filesystem::path& path,
                                                                 std::string_view head,
                                                                 std::uint64_t size);

// Measures the most memory the process holds resident from its start on, in bytes: what a call
// made between the two cost at most, over what the process held before it.
class PeakMemory {
 public:
  PeakMemory();
  // The peak since the start; 0 where the system does not tell.
  [[nodiscard]] std::uint64_t peak_bytes() const;
};

}  // namespace kel_testing
