// Opening an input path so that what lies there cannot stall or flood the reader.
//
// A FIFO under a reader's file name would block an ordinary open until some writer came, and a
// device such as /dev/zero would feed bytes without end. Every file a reader or a library it
// calls reads goes through here first: a path that is no regular file fails at once.
#pragma once

#include <expected>
#include <filesystem>
#include <utility>

#include "kel_geometry/error.hpp"

namespace kel_parsers {

// An open, readable descriptor of a regular file. Owns the descriptor; move-only.
class RegularFile {
 public:
  RegularFile(RegularFile&& other) noexcept;
  RegularFile& operator=(RegularFile&& other) noexcept;
  RegularFile(const RegularFile&) = delete;
  RegularFile& operator=(const RegularFile&) = delete;
  ~RegularFile();

  [[nodiscard]] int descriptor() const { return descriptor_; }
  // Hands the descriptor to the caller, who closes it.
  [[nodiscard]] int release() { return std::exchange(descriptor_, -1); }

 private:
  friend std::expected<RegularFile, kel_geometry::ErrorReport> open_regular_file(
      const std::filesystem::path& path);
  explicit RegularFile(int descriptor) : descriptor_(descriptor) {}
  int descriptor_ = -1;
};

// Opens `path` for reading (symbolic links followed) without waiting on a FIFO, and in blocking
// mode once it is known to be a regular file. A missing path fails with InvalidFile
// "<path> not found", any other kind of file with "<path> is no file!"; other failures carry the
// system error.
[[nodiscard]] std::expected<RegularFile, kel_geometry::ErrorReport> open_regular_file(
    const std::filesystem::path& path);

}  // namespace kel_parsers
