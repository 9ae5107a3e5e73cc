// Memory and file byte sources.
#include "obj/byte_source.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace obj {

// Copies at most what is left and then shortens the view, so calls walk through the text: with 10
// bytes left and a buffer of 4 they return 4, 4, 2 and then 0, which marks the end.
std::expected<std::size_t, std::error_code> MemorySource::read(std::span<char> buffer) {
  const std::size_t count = std::min(buffer.size(), rest_.size());
  // An empty view or span may hold a null pointer, which memcpy must not be given even for zero
  // bytes.
  if (count > 0) std::memcpy(buffer.data(), rest_.data(), count);
  rest_.remove_prefix(count);
  return count;
}

std::expected<FileSource, std::error_code> FileSource::open(const std::filesystem::path& path) {
  // O_NONBLOCK keeps open() from waiting for a writer when the path is a FIFO.
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (descriptor < 0) return std::unexpected(std::error_code(errno, std::generic_category()));
  return adopt(descriptor);
}

// Takes ownership of the descriptor at once: it is closed here if fstat fails, so the caller must
// not close it on either outcome.
std::expected<FileSource, std::error_code> FileSource::adopt(int descriptor) {
  struct stat info {};
  if (::fstat(descriptor, &info) != 0) {
    // Saved first because close() may overwrite errno.
    const std::error_code error(errno, std::generic_category());
    ::close(descriptor);
    return std::unexpected(error);
  }
  // The non-blocking flag was only wanted for open(); later reads should wait for data.
  const int flags = ::fcntl(descriptor, F_GETFL);
  if (flags >= 0) ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
  const bool regular = S_ISREG(info.st_mode);
  return FileSource(descriptor, regular, regular ? static_cast<std::uint64_t>(info.st_size) : 0);
}

// The source is left with -1, which its destructor skips and its read() answers with
// bad_file_descriptor.
FileSource::FileSource(FileSource&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)),
      regular_(other.regular_),
      size_(other.size_) {}

FileSource& FileSource::operator=(FileSource&& other) noexcept {
  // Without this test a self-move would close the descriptor it is meant to keep.
  if (this != &other) {
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = std::exchange(other.descriptor_, -1);
    regular_ = other.regular_;
    size_ = other.size_;
  }
  return *this;
}

FileSource::~FileSource() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

std::expected<std::size_t, std::error_code> FileSource::read(std::span<char> buffer) {
  if (descriptor_ < 0) return std::unexpected(std::make_error_code(std::errc::bad_file_descriptor));
  // Only a read interrupted by a signal is repeated; a short count goes back to the caller as it
  // is.
  for (;;) {
    const ssize_t count = ::read(descriptor_, buffer.data(), buffer.size());
    if (count >= 0) return static_cast<std::size_t>(count);
    if (errno != EINTR) return std::unexpected(std::error_code(errno, std::generic_category()));
  }
}

}  // namespace obj
