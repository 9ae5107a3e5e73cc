// Package archives through libzip: entries are streamed in 8,192-byte reads and capped. Stored,
// Deflate and bzip2 entries are decompressed by the library, Zstandard ones through libzstd.
#include "kel_parsers/resqml/epc_archive.hpp"

#include <fmt/format.h>
#include <zip.h>
#include <zlib.h>

#include <array>
#include <functional>
#include <span>

#include "kel_parsers/lib/side_file_path.hpp"
#include "kel_parsers/resqml/read_errors.hpp"
#include "kel_parsers/resqml/zstd_stream.hpp"

namespace kel_parsers::resqml {
namespace {

constexpr std::size_t kReadChunk = 8192;

std::string libzip_text(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

kel_geometry::ErrorReport zip_report(std::string message,
                                     std::source_location where = std::source_location::current()) {
  return kel_geometry::ErrorReport::wrap(ZipError{std::move(message)}, where);
}

struct EntryCloser {
  void operator()(zip_file_t* entry) const noexcept { zip_fclose(entry); }
};

// The method number of Zstandard in the ZIP format, which the packaged libzip has no name for.
constexpr zip_int32_t kZipZstd = 93;

// The entry's compressed bytes decompressed and checked as the library checks the entries it
// decompresses itself: the length and the CRC-32 of the central directory must match.
// Output beyond `max_bytes` fails with `too_large`.
std::expected<std::string, kel_geometry::ErrorReport> read_zstd_entry(
    zip_file_t* entry, const zip_stat_t& stat, const std::string& name, std::uint64_t max_bytes,
    const std::function<kel_geometry::ErrorReport()>& too_large) {
  const CompressedChunks chunks =
      [entry](std::span<char> buffer) -> std::expected<std::size_t, ZipError> {
    const zip_int64_t got = zip_fread(entry, buffer.data(), buffer.size());
    if (got < 0) return std::unexpected(ZipError{zip_file_strerror(entry)});
    return static_cast<std::size_t>(got);
  };
  auto bytes = decompress_zstd(chunks, max_bytes);
  if (!bytes) {
    if (bytes.error() == zstd_output_limit_error(max_bytes)) return std::unexpected(too_large());
    return std::unexpected(zip_report(fmt::format("{}: {}", name, bytes.error().message)));
  }
  if ((stat.valid & ZIP_STAT_SIZE) != 0 && bytes->size() != stat.size) {
    return std::unexpected(zip_report(fmt::format(
        "{}: {} bytes decompressed where the archive lists {}", name, bytes->size(), stat.size)));
  }
  const auto crc = crc32_z(0, reinterpret_cast<const Bytef*>(bytes->data()), bytes->size());
  if ((stat.valid & ZIP_STAT_CRC) != 0 && crc != stat.crc) {
    return std::unexpected(zip_report(fmt::format("{}: CRC error", name)));
  }
  return bytes;
}

}  // namespace

void EpcArchive::Closer::operator()(zip_t* archive) const noexcept {
  zip_discard(archive);
}

std::expected<EpcArchive, kel_geometry::ErrorReport> EpcArchive::open(
    const std::filesystem::path& folder, std::string_view file_name, PackageLimits limits) {
  // The reader's own file checks give the texts users know from every other format.
  auto file = open_file_in_folder(folder, file_name);
  if (!file) return std::unexpected(std::move(file.error()));
  // libzip reads the descriptor just checked; by name it could open whatever was put there since.
  int code = 0;
  zip_t* archive = zip_fdopen(file->descriptor(), 0, &code);
  if (archive == nullptr) return std::unexpected(zip_report(libzip_text(code)));
  // The archive owns the descriptor now, and closes it.
  static_cast<void>(file->release());
  return EpcArchive(archive, limits);
}

bool EpcArchive::contains(const std::string& name) const {
  return zip_name_locate(archive_.get(), name.c_str(), ZIP_FL_ENC_RAW) >= 0;
}

std::expected<void, kel_geometry::ErrorReport> EpcArchive::check_entry(
    const std::string& name) const {
  if (!contains(name)) return std::unexpected(zip_report(fmt::format("No such file: {}", name)));
  return {};
}

std::expected<std::string, kel_geometry::ErrorReport> EpcArchive::read_entry(
    const std::string& name) {
  const zip_int64_t index = zip_name_locate(archive_.get(), name.c_str(), ZIP_FL_ENC_RAW);
  if (index < 0) return std::unexpected(zip_report(fmt::format("No such file: {}", name)));
  if (!read_entries_.insert(static_cast<std::uint64_t>(index)).second) {
    return std::unexpected(zip_report(fmt::format("Entry {} is asked for a second time", name)));
  }
  auto bytes = decompress_entry(static_cast<std::uint64_t>(index), name);
  if (bytes) unread_bytes_ -= bytes->size();
  return bytes;
}

std::expected<std::string, kel_geometry::ErrorReport> EpcArchive::decompress_entry(
    std::uint64_t index, const std::string& name) const {
  // Whichever limit is lower decides, and the refusal names it.
  const bool package_limit_binds = unread_bytes_ < limits_.part_bytes;
  const std::uint64_t max_bytes = package_limit_binds ? unread_bytes_ : limits_.part_bytes;
  const auto too_large = [&] {
    return zip_report(
        package_limit_binds
            ? fmt::format("The package's parts are larger than {} bytes when "
                          "decompressed",
                          limits_.package_bytes)
            : fmt::format("Entry {} is larger than {} bytes when decompressed", name, max_bytes));
  };
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(archive_.get(), index, 0, &stat) != 0) {
    return std::unexpected(zip_report(zip_error_strerror(zip_get_error(archive_.get()))));
  }
  const bool zstd = (stat.valid & ZIP_STAT_COMP_METHOD) != 0 && stat.comp_method == kZipZstd &&
                    zip_compression_method_supported(kZipZstd, 0) == 0;
  // Zstandard entries are read as stored and decompressed here, where the library cannot.
  std::unique_ptr<zip_file_t, EntryCloser> entry(
      zip_fopen_index(archive_.get(), index, zstd ? ZIP_FL_COMPRESSED : 0));
  if (!entry) {
    return std::unexpected(zip_report(zip_error_strerror(zip_get_error(archive_.get()))));
  }
  if (zstd) return read_zstd_entry(entry.get(), stat, name, max_bytes, too_large);

  std::string bytes;
  std::array<char, kReadChunk> chunk{};
  while (true) {
    const zip_int64_t got = zip_fread(entry.get(), chunk.data(), chunk.size());
    if (got < 0) return std::unexpected(zip_report(zip_file_strerror(entry.get())));
    if (got == 0) return bytes;
    if (static_cast<std::uint64_t>(got) > max_bytes - bytes.size()) {
      return std::unexpected(too_large());
    }
    bytes.append(chunk.data(), static_cast<std::size_t>(got));
  }
}

}  // namespace kel_parsers::resqml
