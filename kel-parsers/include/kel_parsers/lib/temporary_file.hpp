// A file for data too large to hold in memory: in the user's temporary folder and nameless there,
// so nothing is left behind however the program ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "kel_parsers/lib/descriptor.hpp"

namespace kel_parsers {

struct TemporaryFileError {
  enum class Step : std::uint8_t { Create, Write, Read };
  Step step = Step::Create;
  int code = 0;  // errno value
  std::string folder;
  // The size the file was to reach.
  std::uint64_t bytes = 0;
  // The file-size limit of this process (a shell's `ulimit -f`), where that limit, not the
  // folder's room, refused the file; 0 otherwise.
  std::uint64_t size_limit = 0;
  bool operator==(const TemporaryFileError&) const = default;
};

// A full disk or quota, or a file-size limit, says how much room was needed where, and what the
// user can do about it.
std::string display_text(const TemporaryFileError& error);

class TemporaryFile {
 public:
  // An empty file in TMPDIR, or /tmp without it, that is to grow to `bytes`. The room is set
  // aside at once where the file system can, so that a full disk, or a file-size limit below
  // `bytes`, shows before the work, not deep into it.
  [[nodiscard]] static std::expected<TemporaryFile, TemporaryFileError> create(std::uint64_t bytes);

  [[nodiscard]] std::expected<void, TemporaryFileError> write_at(
      std::uint64_t offset, std::span<const std::byte> bytes) const;
  // Exactly `bytes.size()` bytes; a range past the file's end is an error.
  [[nodiscard]] std::expected<void, TemporaryFileError> read_at(std::uint64_t offset,
                                                                std::span<std::byte> bytes) const;

 private:
  TemporaryFile(Descriptor descriptor, std::string folder, std::uint64_t bytes)
      : descriptor_(std::move(descriptor)), folder_(std::move(folder)), bytes_(bytes) {}

  TemporaryFileError error(TemporaryFileError::Step step, int code) const {
    return {step, code, folder_, bytes_};
  }

  Descriptor descriptor_;
  std::string folder_;
  std::uint64_t bytes_;
};

}  // namespace kel_parsers
