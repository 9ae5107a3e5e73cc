// Non-blocking opening of regular files over POSIX descriptors.
#include "kel_parsers/lib/regular_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <utility>

#include "kel_helper/tracing.hpp"
#include "kel_parsers/lib/io_error.hpp"
#include "kel_parsers/lib/parser_error.hpp"

namespace kel_parsers {
kel_geometry::ErrorReport file_refusal(std::string text) {
  kel_helper::tracing::event(kel_helper::tracing::Level::warn, "kel_parsers::lib", "{}", text);
  return report_from_parser_error(parser_errors::InvalidFile{std::move(text)});
}

kel_geometry::ErrorReport no_file_refusal(const std::filesystem::path& path) {
  return file_refusal(path.string() + " is no file!");
}

std::expected<RegularFile, kel_geometry::ErrorReport> adopt_regular_file(
    Descriptor descriptor, const std::filesystem::path& path) {
  struct stat info {};
  if (::fstat(descriptor.get(), &info) != 0) return std::unexpected(io_error_report(errno));
  if (!S_ISREG(info.st_mode)) return std::unexpected(no_file_refusal(path));
  const int flags = ::fcntl(descriptor.get(), F_GETFL);
  if (flags < 0 || ::fcntl(descriptor.get(), F_SETFL, flags & ~O_NONBLOCK) < 0) {
    return std::unexpected(io_error_report(errno));
  }
  return RegularFile(std::move(descriptor));
}

std::expected<RegularFile, kel_geometry::ErrorReport> open_regular_file(
    const std::filesystem::path& path) {
  // Looking first spares devices the side effects some have on being opened.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0)
    return std::unexpected(file_refusal(path.string() + " not found"));
  if (!S_ISREG(info.st_mode)) return std::unexpected(no_file_refusal(path));
  // Non-blocking so that a path swapped for a FIFO after the look cannot stall the open.
  int descriptor = -1;
  do {
    descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (descriptor < 0 && errno == EINTR);
  if (descriptor < 0) return std::unexpected(io_error_report(errno));
  return adopt_regular_file(Descriptor(descriptor), path);
}

}  // namespace kel_parsers
