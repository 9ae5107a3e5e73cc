// Files that cost the disk nothing but claim to be huge, for tests that a reader's memory stays
// bounded by what it needs, not by what a file's size or content announces.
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

}  // namespace kel_testing
