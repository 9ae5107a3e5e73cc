// The temporary file: an O_TMPFILE file, or a named one removed at once where the file system
// has no such files.
#include "kel_parsers/lib/temporary_file.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "kel_parsers/lib/io_error.hpp"

namespace kel_parsers {
namespace {

bool out_of_room(int code) {
  return code == ENOSPC || code == EDQUOT || code == EFBIG;
}

std::string size_text(std::uint64_t bytes) {
  constexpr double kGigabyte = 1e9;
  constexpr double kMegabyte = 1e6;
  const auto size = static_cast<double>(bytes);
  if (size >= kGigabyte) return fmt::format("{:.1f} GB", size / kGigabyte);
  if (size >= kMegabyte) return fmt::format("{:.1f} MB", size / kMegabyte);
  return fmt::format("{} bytes", bytes);
}

// TMPDIR, or /tmp without it, as the system's own tools take it. Not checked here: opening the
// file in it tells, naming the folder the user set.
std::filesystem::path temporary_folder() {
  const char* folder = std::getenv("TMPDIR");
  return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

// A file that no name leads to, in `folder`.
int open_nameless(const std::filesystem::path& folder) {
  int descriptor = -1;
  do {
    descriptor = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  } while (descriptor < 0 && errno == EINTR);
  // Kernels and file systems without such files refuse them in one of these ways.
  if (descriptor >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) {
    return descriptor;
  }
  std::string pattern = (folder / "kel-quenby-XXXXXX").string();
  descriptor = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (descriptor >= 0) ::unlink(pattern.c_str());
  return descriptor;
}

// Sets the room aside; a file system that cannot do so in advance finds out at the writes. The
// file keeps its size, so that reading past what was written stays an error.
int reserve(int descriptor, std::uint64_t bytes) {
  if (bytes == 0) return 0;
  int result = 0;
  do {
    result = ::fallocate(descriptor, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes));
  } while (result != 0 && errno == EINTR);
  if (result == 0 || errno == EOPNOTSUPP || errno == ENOSYS) return 0;
  return errno;
}

// The file-size limit of this process (a shell's `ulimit -f`) where it keeps a file from reaching
// `bytes`. A write past the limit ends the process unless the program ignores the signal, so a
// file that would pass it is refused before anything is written, with the error such a write
// gives.
std::optional<std::uint64_t> file_size_limit_below(std::uint64_t bytes) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
      bytes <= limit.rlim_cur) {
    return std::nullopt;
  }
  return limit.rlim_cur;
}

// Calls `transfer(done)`, a pread or pwrite of what is left after `done` bytes, until `length`
// bytes have moved, through interruptions and short transfers. The errno of a failed call,
// `on_nothing` for a call that moved nothing, or 0.
template <typename Transfer>
int move_all(std::size_t length, int on_nothing, Transfer transfer) {
  for (std::size_t done = 0; done < length;) {
    const ssize_t n = transfer(done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return on_nothing;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace

std::string display_text(const TemporaryFileError& error) {
  const std::string& folder = error.folder;
  const std::string cause = display_text(IoError{error.code});
  switch (error.step) {
    case TemporaryFileError::Step::Create:
      return fmt::format("Could not create a temporary file in {}: {}", folder, cause);
    case TemporaryFileError::Step::Write:
      // No folder has room beyond the limit: only raising it helps.
      if (error.size_limit != 0) {
        return fmt::format(
            "A temporary file of {} would pass the file-size limit of {} set on this program (a "
            "shell's `ulimit -f`): raise that limit and start the program again; a TMPDIR "
            "elsewhere does not help.",
            size_text(error.bytes), size_text(error.size_limit));
      }
      if (out_of_room(error.code)) {
        return fmt::format(
            "Not enough room in {} for a temporary file of {}: {}. Free space there, or set "
            "TMPDIR to a folder with more room.",
            folder, size_text(error.bytes), cause);
      }
      return fmt::format("Could not write a temporary file in {}: {}", folder, cause);
    case TemporaryFileError::Step::Read:
      return fmt::format("Could not read a temporary file in {}: {}", folder, cause);
  }
  return cause;
}

std::expected<TemporaryFile, TemporaryFileError> TemporaryFile::create(std::uint64_t bytes) {
  using Step = TemporaryFileError::Step;
  const std::filesystem::path folder = temporary_folder();
  Descriptor descriptor(open_nameless(folder));
  if (descriptor.get() < 0) {
    return std::unexpected(TemporaryFileError{Step::Create, errno, folder.string(), bytes});
  }
  if (const auto limit = file_size_limit_below(bytes)) {
    return std::unexpected(TemporaryFileError{Step::Write, EFBIG, folder.string(), bytes, *limit});
  }
  if (const int refused = reserve(descriptor.get(), bytes); refused != 0) {
    return std::unexpected(TemporaryFileError{Step::Write, refused, folder.string(), bytes});
  }
  return TemporaryFile(std::move(descriptor), folder.string(), bytes);
}

std::expected<void, TemporaryFileError> TemporaryFile::write_at(
    std::uint64_t offset, std::span<const std::byte> bytes) const {
  // A write of nothing would repeat without end; only a full disk does that.
  const int failed = move_all(bytes.size(), ENOSPC, [&](std::size_t done) {
    return ::pwrite(descriptor_.get(), bytes.data() + done, bytes.size() - done,
                    static_cast<off_t>(offset + done));
  });
  if (failed != 0) return std::unexpected(error(TemporaryFileError::Step::Write, failed));
  return {};
}

std::expected<void, TemporaryFileError> TemporaryFile::read_at(std::uint64_t offset,
                                                               std::span<std::byte> bytes) const {
  const int failed = move_all(bytes.size(), EIO, [&](std::size_t done) {
    return ::pread(descriptor_.get(), bytes.data() + done, bytes.size() - done,
                   static_cast<off_t>(offset + done));
  });
  if (failed != 0) return std::unexpected(error(TemporaryFileError::Step::Read, failed));
  return {};
}

}  // namespace kel_parsers
