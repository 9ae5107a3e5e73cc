// Buffered reading of a reader's input file over a POSIX descriptor.
#include "kel_parsers/lib/buffered_file.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include "kel_parsers/lib/io_error.hpp"
#include "kel_parsers/lib/side_file_path.hpp"

namespace kel_parsers {

// Serves byte reads from a POSIX descriptor that the object owns, through a heap buffer whose
// unread part is [begin_, end_). A read hands out what is buffered and asks the system only once
// that range is empty, so one call may return fewer bytes than requested. For a non-empty request,
// 0 means end of file. Moves hand over descriptor, buffer and range together, and a seek empties
// the range.
BufferedFile::BufferedFile(RegularFile file, std::filesystem::path path)
    : descriptor_(file.release()),
      path_(std::move(path)),
      buffer_(std::make_unique<std::array<std::byte, buffer_size>>()) {}

// The source keeps descriptor -1 and an empty range, so its destructor closes nothing.
BufferedFile::BufferedFile(BufferedFile&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)),
      path_(std::move(other.path_)),
      buffer_(std::move(other.buffer_)),
      begin_(std::exchange(other.begin_, 0)),
      end_(std::exchange(other.end_, 0)) {}

BufferedFile& BufferedFile::operator=(BufferedFile&& other) noexcept {
  if (this != &other) {
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = std::exchange(other.descriptor_, -1);
    path_ = std::move(other.path_);
    buffer_ = std::move(other.buffer_);
    begin_ = std::exchange(other.begin_, 0);
    end_ = std::exchange(other.end_, 0);
  }
  return *this;
}

BufferedFile::~BufferedFile() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

std::expected<std::size_t, kel_geometry::ErrorReport> BufferedFile::read(
    std::span<std::byte> into) {
  if (into.empty()) return 0;
  // With 10 bytes left in the buffer, a request for 100 returns those 10, and the next call goes
  // to the descriptor.
  if (begin_ == end_) {
    // Large reads bypass the buffer; small ones refill it.
    std::byte* target = into.size() >= buffer_size ? into.data() : buffer_->data();
    const std::size_t capacity = into.size() >= buffer_size ? into.size() : buffer_size;
    ssize_t got = 0;
    do {
      got = ::read(descriptor_, target, capacity);
    } while (got < 0 && errno == EINTR);
    if (got < 0) return std::unexpected(io_error_report(errno));
    // The bytes are already with the caller, and begin_ and end_ stay equal, so the buffer still
    // counts as empty.
    if (target == into.data()) return static_cast<std::size_t>(got);
    begin_ = 0;
    end_ = static_cast<std::size_t>(got);
  }
  const std::size_t count = std::min(into.size(), end_ - begin_);
  std::memcpy(into.data(), buffer_->data() + begin_, count);
  begin_ += count;
  return count;
}

std::expected<void, kel_geometry::ErrorReport> BufferedFile::seek(std::uint64_t offset) {
  // off_t is signed, so a larger offset could turn negative in the cast below.
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
    return std::unexpected(io_error_report(EINVAL));
  }
  if (::lseek(descriptor_, static_cast<off_t>(offset), SEEK_SET) < 0) {
    return std::unexpected(io_error_report(errno));
  }
  // Without this the next read would return bytes from before the seek. A failed lseek returns
  // earlier and leaves them in place.
  begin_ = end_ = 0;
  return {};
}

std::expected<BufferedFile, kel_geometry::ErrorReport> open_buffered_file(
    const std::filesystem::path& folder, std::string_view file_name) {
  const std::filesystem::path relative(file_name);
  auto file = open_file_in_folder(folder, relative);
  if (!file) return std::unexpected(std::move(file.error()));
  return BufferedFile(std::move(*file), folder / relative);
}

}  // namespace kel_parsers
