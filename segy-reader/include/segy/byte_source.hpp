// Where a SEG-Y file's bytes come from: a read-only mapping, positioned reads, or memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <system_error>
#include <vector>

#include "segy/error.hpp"

namespace segy {

// Read-only random access to a fixed number of bytes. Reads may run concurrently.
class ByteSource {
 public:
  virtual ~ByteSource() = default;

  virtual std::uint64_t size() const noexcept = 0;

  // Exactly `length` bytes from `offset`. The view points into the source itself or into
  // `scratch`, and stays valid until `scratch` is next used. A range beyond the end, or a
  // file that shrank under the reader, is an error.
  virtual std::expected<std::span<const std::byte>, std::error_code> read(
      std::uint64_t offset, std::size_t length, std::vector<std::byte>& scratch) const = 0;

 protected:
  bool contains(std::uint64_t offset, std::size_t length) const noexcept {
    return offset <= size() && length <= size() - offset;
  }
};

// Bytes held in memory; what tests and fuzzing read from.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::vector<std::byte> bytes) : bytes_(std::move(bytes)) {}

  std::uint64_t size() const noexcept override { return bytes_.size(); }
  std::expected<std::span<const std::byte>, std::error_code> read(
      std::uint64_t offset, std::size_t length, std::vector<std::byte>& scratch) const override;

 private:
  std::vector<std::byte> bytes_;
};

enum class FileAccess {
  // Map the file; fall back to positioned reads where it cannot be mapped (an empty file,
  // a file system without mapping).
  MapOrRead,
  // Positioned reads only: what the reader does by default. Reading a file through a window
  // costs a copy, but no page fault per page, which on some machines costs several times more;
  // and a file that shrinks under the reader gives a read error, where a mapping would end the
  // process.
  Read,
};

// Opens a file for reading, without waiting should the path be a FIFO. Fails with `MapFile` when
// it cannot be opened or is no regular file.
SegyResult<std::unique_ptr<ByteSource>> open_file_source(const std::filesystem::path& path,
                                                         FileAccess access = FileAccess::Read);

// Reads the file open at `descriptor`, which it takes over: it is closed when the source ends, or
// at once when this fails. For callers that open and check the file themselves, so that what is
// read is what they checked, never a file put in its place since. Fails with `MapFile` when the
// descriptor is no regular file (EISDIR for a folder, ENODEV for anything else).
SegyResult<std::unique_ptr<ByteSource>> open_descriptor_source(
    int descriptor, FileAccess access = FileAccess::Read);

}  // namespace segy
