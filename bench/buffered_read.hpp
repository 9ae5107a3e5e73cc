// The bare reading that the readers' benchmarks measure their imports against: a whole file read
// through the readers' own buffered file into memory.
#pragma once

#include <expected>
#include <filesystem>
#include <span>
#include <string>

#include "kel_parsers/lib/buffered_file.hpp"

namespace bench_support {

// The file's bytes, read `buffer.size()` bytes at a time, or the text of the error that stopped
// the reading.
inline std::expected<std::string, std::string> read_through_buffered_file(
    const std::filesystem::path& path, std::span<char> buffer) {
  auto file = kel_parsers::open_buffered_file(path.parent_path(), path.filename().string());
  if (!file) return std::unexpected(file.error().text());
  std::string memory;
  memory.reserve(std::filesystem::file_size(path));
  while (true) {
    auto got = file->read(std::as_writable_bytes(buffer));
    if (!got) return std::unexpected(got.error().text());
    if (*got == 0) return memory;
    memory.append(buffer.data(), *got);
  }
}

}  // namespace bench_support
