// Where the stored bytes of a dataset are read from: the HDF5 file through the import's own
// descriptor, or memory (a compact dataset's few bytes, which the reader process gave).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kel_parsers::resqml::detail {

class StoredBytes {
 public:
  // The file open at `descriptor`, `file_bytes` long; the descriptor stays the caller's.
  [[nodiscard]] static StoredBytes file(int descriptor, std::uint64_t file_bytes) {
    return StoredBytes(descriptor, file_bytes, {});
  }
  [[nodiscard]] static StoredBytes memory(std::span<const std::byte> bytes) {
    return StoredBytes(-1, bytes.size(), bytes);
  }

  // Whether the `count` bytes from `address` lie inside.
  [[nodiscard]] bool holds(std::uint64_t address, std::uint64_t count) const {
    return address <= size_ && count <= size_ - address;
  }
  // Copies the bytes from `address` into all of `into`, which holds() allowed; an errno where
  // the file could not be read, ENODATA where it ends before them (it was cut since it was
  // measured).
  [[nodiscard]] int copy(std::uint64_t address, std::span<std::byte> into) const;

 private:
  StoredBytes(int descriptor, std::uint64_t size, std::span<const std::byte> memory)
      : descriptor_(descriptor), size_(size), memory_(memory) {}

  int descriptor_;
  std::uint64_t size_;
  std::span<const std::byte> memory_;
};

}  // namespace kel_parsers::resqml::detail
