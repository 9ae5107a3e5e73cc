// Opening an input path so that what lies there cannot stall or flood the reader.
//
// A FIFO under a reader's file name would block an ordinary open until some writer came, and a
// device such as /dev/zero would feed bytes without end. Every file a reader or a library it
// calls reads goes through here first: a path that is no regular file fails at once.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "kel_geometry/error.hpp"
#include "kel_parsers/lib/descriptor.hpp"

namespace kel_parsers {

// An open, readable descriptor of a regular file. Owns the descriptor; move-only.
class RegularFile {
 public:
  [[nodiscard]] int descriptor() const { return descriptor_.get(); }
  // Hands the descriptor to the caller, who closes it.
  [[nodiscard]] int release() { return descriptor_.release(); }

 private:
  friend std::expected<RegularFile, kel_geometry::ErrorReport> adopt_regular_file(
      Descriptor descriptor, const std::filesystem::path& path);
  explicit RegularFile(Descriptor descriptor) : descriptor_(std::move(descriptor)) {}
  Descriptor descriptor_;
};

// Takes `descriptor`, opened for reading with O_NONBLOCK at `path`: a regular file comes back in
// blocking mode, anything else fails with InvalidFile "<path> is no file!".
[[nodiscard]] std::expected<RegularFile, kel_geometry::ErrorReport> adopt_regular_file(
    Descriptor descriptor, const std::filesystem::path& path);

// Opens `path` for reading (symbolic links followed) without waiting on a FIFO, and in blocking
// mode once it is known to be a regular file. A missing path fails with InvalidFile
// "<path> not found", any other kind of file with "<path> is no file!"; other failures carry the
// system error.
[[nodiscard]] std::expected<RegularFile, kel_geometry::ErrorReport> open_regular_file(
    const std::filesystem::path& path);

// An InvalidFile refusal with `text`, traced as a warning: the one form every refused file takes.
[[nodiscard]] kel_geometry::ErrorReport file_refusal(std::string text);

// The refusal of what lies at `path` but is no regular file: "<path> is no file!".
[[nodiscard]] kel_geometry::ErrorReport no_file_refusal(const std::filesystem::path& path);

}  // namespace kel_parsers
