// File access: a read-only mapping, or positioned reads where a mapping is impossible.
#include "segy/byte_source.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace segy {
namespace {

std::error_code last_os_error() {
  return {errno, std::system_category()};
}

std::unexpected<SegyError> map_failure(std::error_code error) {
  return std::unexpected(SegyError(errors::MapFile{error}));
}

std::unexpected<std::error_code> out_of_range() {
  return std::unexpected(std::make_error_code(std::errc::result_out_of_range));
}

// Owns one open file descriptor.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() { reset(); }

  int get() const noexcept { return fd_; }

 private:
  void reset() noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd_;
};

// Owns one read-only mapping of a whole file.
class MappedSource final : public ByteSource {
 public:
  MappedSource(const std::byte* data, std::size_t size) noexcept : data_(data), size_(size) {}
  MappedSource(const MappedSource&) = delete;
  MappedSource& operator=(const MappedSource&) = delete;
  ~MappedSource() override { ::munmap(const_cast<std::byte*>(data_), size_); }

  std::uint64_t size() const noexcept override { return size_; }
  std::expected<std::span<const std::byte>, std::error_code> read(
      std::uint64_t offset, std::size_t length, std::vector<std::byte>&) const override {
    if (!contains(offset, length)) return out_of_range();
    return std::span<const std::byte>(data_ + offset, length);
  }

 private:
  const std::byte* data_;
  std::size_t size_;
};

// Reads with pread into the caller's scratch buffer; the size is fixed when the file is opened.
class PositionedReadSource final : public ByteSource {
 public:
  PositionedReadSource(FileDescriptor fd, std::uint64_t size) noexcept
      : fd_(std::move(fd)), size_(size) {}

  std::uint64_t size() const noexcept override { return size_; }
  std::expected<std::span<const std::byte>, std::error_code> read(
      std::uint64_t offset, std::size_t length, std::vector<std::byte>& scratch) const override {
    if (!contains(offset, length)) return out_of_range();
    scratch.resize(length);
    std::size_t done = 0;
    while (done < length) {
      const ssize_t n = ::pread(fd_.get(), scratch.data() + done, length - done,
                                static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return std::unexpected(last_os_error());
      if (n == 0) return std::unexpected(std::make_error_code(std::errc::io_error));
      done += static_cast<std::size_t>(n);
    }
    return std::span<const std::byte>(scratch.data(), length);
  }

 private:
  FileDescriptor fd_;
  std::uint64_t size_;
};

}  // namespace

std::expected<std::span<const std::byte>, std::error_code> MemorySource::read(
    std::uint64_t offset, std::size_t length, std::vector<std::byte>&) const {
  if (!contains(offset, length)) return out_of_range();
  return std::span<const std::byte>(bytes_.data() + offset, length);
}

SegyResult<std::unique_ptr<ByteSource>> open_file_source(const std::filesystem::path& path,
                                                         FileAccess access) {
  // Non-blocking: a FIFO in place of the file would otherwise hold the open until a writer came.
  int descriptor = -1;
  do {
    descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (descriptor < 0 && errno == EINTR);
  if (descriptor < 0) return map_failure(last_os_error());
  return open_descriptor_source(descriptor, access);
}

SegyResult<std::unique_ptr<ByteSource>> open_descriptor_source(int descriptor, FileAccess access) {
  FileDescriptor fd(descriptor);
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) return map_failure(last_os_error());
  if (S_ISDIR(status.st_mode)) return map_failure(std::make_error_code(std::errc::is_a_directory));
  // A FIFO or a device has no size to index and would feed or withhold bytes without end.
  if (!S_ISREG(status.st_mode)) return map_failure(std::make_error_code(std::errc::no_such_device));
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) < 0) {
    return map_failure(last_os_error());
  }
  const auto size = static_cast<std::uint64_t>(status.st_size);
  // Imports read a file from its start to its end: read ahead further than usual. Only a hint,
  // so its failure changes nothing.
  if (access == FileAccess::MapOrRead && size > 0) {
    void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd.get(), 0);
    if (data != MAP_FAILED) {
      ::madvise(data, size, MADV_SEQUENTIAL);
      // The mapping keeps the file alive; the descriptor closes here.
      return std::make_unique<MappedSource>(static_cast<const std::byte*>(data), size);
    }
  }
  ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  return std::make_unique<PositionedReadSource>(std::move(fd), size);
}

}  // namespace segy
