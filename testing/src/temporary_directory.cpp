// Creation and removal of private temporary folders.
#include "kel_testing/temporary_directory.hpp"

#include <fmt/format.h>
#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>
#include <vector>

namespace kel_testing {

// Returns an owner of a newly made folder, or a message naming the step that failed.
std::expected<TemporaryDirectory, std::string> TemporaryDirectory::create(std::string_view prefix) {
  std::error_code error;
  const auto base = std::filesystem::temp_directory_path(error);
  if (error) return std::unexpected(fmt::format("No temporary folder: {}", error.message()));
  auto pattern = (base / fmt::format("{}XXXXXX", prefix)).string();
  // mkdtemp replaces the six X in place, so it needs a writable, null-terminated buffer, which
  // afterwards holds the real path.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  // mkdtemp creates the folder with mode 0700, so certificates and keys stay private.
  if (::mkdtemp(buffer.data()) == nullptr) {
    return std::unexpected(fmt::format("Could not create a temporary folder in {}: {}",
                                       base.string(), std::strerror(errno)));
  }
  return TemporaryDirectory(std::filesystem::path(buffer.data()));
}

// The exchange leaves the other path empty for certain, so its destructor does not delete the
// folder that moved here.
TemporaryDirectory::TemporaryDirectory(TemporaryDirectory&& other) noexcept
    : path_(std::exchange(other.path_, {})) {}

TemporaryDirectory& TemporaryDirectory::operator=(TemporaryDirectory&& other) noexcept {
  if (this != &other) {
    // The folder held so far goes first; once path_ is overwritten, nothing would remember to
    // delete it.
    remove();
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

TemporaryDirectory::~TemporaryDirectory() {
  remove();
}

// An empty path means that nothing is owned. Removal errors are dropped, because the destructor
// has no way to report them.
void TemporaryDirectory::remove() noexcept {
  if (path_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
  path_.clear();
}

}  // namespace kel_testing
