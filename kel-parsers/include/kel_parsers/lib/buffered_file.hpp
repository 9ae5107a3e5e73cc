// Opening a reader's input file: the one place where readers touch the file system.
#pragma once

#include <array>
#include <expected>
#include <filesystem>
#include <memory>
#include <string_view>

#include "kel_geometry/error.hpp"
#include "kel_parsers/lib/byte_source.hpp"
#include "kel_parsers/lib/regular_file.hpp"

namespace kel_parsers {

// An open file read through an 8,192-byte buffer. Owns its descriptor; move-only.
class BufferedFile final : public ByteSource {
 public:
  static constexpr std::size_t buffer_size = 8192;

  // Reads `file`, which was opened at `path`.
  BufferedFile(RegularFile file, std::filesystem::path path);
  BufferedFile(BufferedFile&& other) noexcept;
  BufferedFile& operator=(BufferedFile&& other) noexcept;
  BufferedFile(const BufferedFile&) = delete;
  BufferedFile& operator=(const BufferedFile&) = delete;
  ~BufferedFile() override;

  std::expected<std::size_t, kel_geometry::ErrorReport> read(std::span<std::byte> into) override;
  std::expected<void, kel_geometry::ErrorReport> seek(std::uint64_t offset) override;

  const std::filesystem::path& path() const { return path_; }

 private:
  int descriptor_ = -1;
  std::filesystem::path path_;
  std::unique_ptr<std::array<std::byte, buffer_size>> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

// Opens the file `file_name` inside `folder` as open_file_in_folder does: never through a symbolic
// link ("<file_name> is a symbolic link, which is not followed") nor out of the folder
// ("<file_name> is outside the folder of its file"), a missing path fails with InvalidFile "<path>
// not found", a path that is no regular file with
// "<path> is no file!"; other failures carry the system error.
[[nodiscard]] std::expected<BufferedFile, kel_geometry::ErrorReport> open_buffered_file(
    const std::filesystem::path& folder, std::string_view file_name);

}  // namespace kel_parsers
