// Reading runs of bytes that follow one another through one larger read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "segy/byte_source.hpp"
#include "segy/error.hpp"

namespace segy {

// Holds a window of consecutive bytes of a source. A run inside the window costs nothing; any
// other run reads a new window that starts at the run and holds at least the run. So runs read
// in file order cost one read per window on a source of positioned reads; a mapped source hands
// out views either way. The window must not outlive its source; one window serves one thread.
class ReadWindow {
 public:
  static constexpr std::size_t kDefaultSize = std::size_t{1} << 20;

  // A size of 0 reads exactly the runs asked for.
  explicit ReadWindow(const ByteSource& source, std::size_t size = kDefaultSize)
      : source_(&source), size_(size) {}

  // The `length` bytes from `offset`, valid until the next read; a run beyond the end of the
  // source, or a failing read, is a StdIoError.
  SegyResult<std::span<const std::byte>> read(std::uint64_t offset, std::size_t length) {
    const bool inside = offset >= start_ && offset - start_ <= window_.size() &&
                        window_.size() - (offset - start_) >= length;
    if (!inside) {
      if (auto moved = move_to(offset, length); !moved) return std::unexpected(moved.error());
    }
    return window_.subspan(static_cast<std::size_t>(offset - start_), length);
  }

 private:
  SegyResult<void> move_to(std::uint64_t offset, std::size_t length);

  const ByteSource* source_;
  std::size_t size_;
  std::vector<std::byte> scratch_;
  std::span<const std::byte> window_;
  std::uint64_t start_ = 0;
};

}  // namespace segy
