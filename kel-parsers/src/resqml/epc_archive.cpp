// Package archives through libzip. The central directory is judged before any entry is read;
// Deflate and Zstandard entries are read as stored and decompressed here with zlib and libzstd,
// other methods by the library, each in large reads into one buffer sized as the directory lists.
#include "kel_parsers/resqml/epc_archive.hpp"

#include <fmt/format.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <limits>
#include <span>

#include "kel_parsers/lib/side_file_path.hpp"
#include "kel_parsers/resqml/deflate_stream.hpp"
#include "kel_parsers/resqml/read_errors.hpp"
#include "kel_parsers/resqml/zstd_stream.hpp"
#include "stream_decoder.hpp"

namespace kel_parsers::resqml {
namespace {

// The method number of Zstandard in the ZIP format, which the packaged libzip has no name for.
constexpr zip_int32_t kZipZstd = 93;
// The most bytes a stream yields per byte it holds (deflate: a 258-byte match in two bits;
// Zstandard: a 128 KiB block of one byte in four): room for more than that is never made before
// the output comes, whatever the directory lists.
constexpr std::uint64_t kLargestDeflateRatio = 1032;
constexpr std::uint64_t kLargestZstdRatio = 32768;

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

kel_geometry::ErrorReport entry_too_large(
    std::string_view name, std::uint64_t limit,
    std::source_location where = std::source_location::current()) {
  return zip_report(fmt::format("Entry {} is larger than {} bytes when decompressed", name, limit),
                    where);
}

kel_geometry::ErrorReport package_too_large(
    std::uint64_t limit, std::source_location where = std::source_location::current()) {
  return zip_report(
      fmt::format("The package's parts are larger than {} bytes when decompressed", limit), where);
}

struct EntryCloser {
  void operator()(zip_file_t* entry) const noexcept { zip_fclose(entry); }
};

// The sizes the central directory lists, judged before anything is decompressed: a few
// kilobytes of archive can claim gigabytes, and then it is refused at once.
std::expected<void, kel_geometry::ErrorReport> check_listed_sizes(zip_t* archive,
                                                                  const PackageLimits& limits) {
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  std::uint64_t total = 0;
  for (zip_int64_t n = 0; n < count; ++n) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, static_cast<zip_uint64_t>(n), 0, &stat) != 0 ||
        (stat.valid & ZIP_STAT_SIZE) == 0) {
      continue;  // the entry's own read fails or is capped as it goes
    }
    if (stat.size > limits.part_bytes) {
      return std::unexpected(
          entry_too_large((stat.valid & ZIP_STAT_NAME) != 0 ? stat.name : "", limits.part_bytes));
    }
    total += stat.size;  // each within the part limit: no overflow for any count of entries
    if (total > limits.package_bytes)
      return std::unexpected(package_too_large(limits.package_bytes));
  }
  return {};
}

// Bytes the library has decompressed itself, copied as they come.
class LibraryOutput final : public detail::StreamDecoder {
 public:
  std::expected<detail::DecodeStep, ZipError> step(std::span<const char> input,
                                                   std::span<char> output) override {
    const std::size_t n = std::min(input.size(), output.size());
    std::copy_n(input.data(), n, output.data());
    return detail::DecodeStep{n, n, false};
  }
  bool inside_stream() const override { return false; }
  std::optional<ZipError> unfinished() const override { return std::nullopt; }
  std::string_view name() const override { return "ZIP"; }
};

enum class Decoding { library, deflate, zstd };

Decoding decoding_of(const zip_stat_t& stat) {
  // An encrypted entry's stored bytes are no stream: the library refuses it when it is opened.
  const bool encrypted =
      (stat.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && stat.encryption_method != ZIP_EM_NONE;
  if (encrypted || (stat.valid & ZIP_STAT_COMP_METHOD) == 0) return Decoding::library;
  if (stat.comp_method == ZIP_CM_DEFLATE) return Decoding::deflate;
  if (stat.comp_method == kZipZstd) return Decoding::zstd;
  return Decoding::library;
}

// The length and the CRC-32 of the central directory must match the decompressed bytes.
std::expected<void, kel_geometry::ErrorReport> check_length_and_crc(const std::string& bytes,
                                                                    const zip_stat_t& stat,
                                                                    const std::string& name) {
  if ((stat.valid & ZIP_STAT_SIZE) != 0 && bytes.size() != stat.size) {
    return std::unexpected(zip_report(fmt::format(
        "{}: {} bytes decompressed where the archive lists {}", name, bytes.size(), stat.size)));
  }
  const auto crc = crc32_z(0, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size());
  if ((stat.valid & ZIP_STAT_CRC) != 0 && crc != stat.crc) {
    return std::unexpected(zip_report(fmt::format("{}: CRC error", name)));
  }
  return {};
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
  EpcArchive opened(archive, limits);
  if (auto listed = check_listed_sizes(archive, limits); !listed) {
    return std::unexpected(std::move(listed.error()));
  }
  return opened;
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
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(archive_.get(), index, 0, &stat) != 0) {
    return std::unexpected(zip_report(zip_error_strerror(zip_get_error(archive_.get()))));
  }
  // Whichever limit is lower decides, and the refusal names it. Within both, the entry may not
  // decompress to more than the directory lists, which the package's budget was judged by.
  const bool package_limit_binds = unread_bytes_ < limits_.part_bytes;
  const std::uint64_t limit = package_limit_binds ? unread_bytes_ : limits_.part_bytes;
  const bool listed = (stat.valid & ZIP_STAT_SIZE) != 0 && stat.size <= limit;
  const std::uint64_t max_bytes = listed ? stat.size : limit;
  const Decoding decoding = decoding_of(stat);
  const std::uint64_t stored = (stat.valid & ZIP_STAT_COMP_SIZE) != 0
                                   ? stat.comp_size
                                   : std::numeric_limits<std::uint64_t>::max();
  const std::uint64_t ratio = decoding == Decoding::zstd ? kLargestZstdRatio : kLargestDeflateRatio;
  const std::uint64_t expected_bytes = stored > max_bytes / ratio ? max_bytes : stored * ratio;

  std::unique_ptr<zip_file_t, EntryCloser> entry(zip_fopen_index(
      archive_.get(), index, decoding == Decoding::library ? 0 : ZIP_FL_COMPRESSED));
  if (!entry) {
    return std::unexpected(zip_report(zip_error_strerror(zip_get_error(archive_.get()))));
  }
  const CompressedChunks chunks =
      [&entry](std::span<char> buffer) -> std::expected<std::size_t, ZipError> {
    const zip_int64_t got = zip_fread(entry.get(), buffer.data(), buffer.size());
    if (got < 0) return std::unexpected(ZipError{zip_file_strerror(entry.get())});
    return static_cast<std::size_t>(got);
  };
  auto bytes = [&]() -> std::expected<std::string, ZipError> {
    switch (decoding) {
      case Decoding::deflate:
        return decompress_deflate(chunks, DeflateFraming::bare, max_bytes, expected_bytes);
      case Decoding::zstd:
        return decompress_zstd(chunks, max_bytes, expected_bytes);
      case Decoding::library:
        break;
    }
    LibraryOutput copy;
    return detail::decode_stream(chunks, copy, max_bytes, expected_bytes);
  }();
  if (!bytes) {
    if (bytes.error() != output_limit_error(max_bytes)) {
      // The library's own failures read as it words them; a stream's damage names the entry.
      return std::unexpected(zip_report(decoding == Decoding::library
                                            ? bytes.error().message
                                            : fmt::format("{}: {}", name, bytes.error().message)));
    }
    if (listed) {
      return std::unexpected(zip_report(fmt::format(
          "{}: decompresses to more than the {} bytes the archive lists", name, stat.size)));
    }
    return std::unexpected(package_limit_binds ? package_too_large(limits_.package_bytes)
                                               : entry_too_large(name, limit));
  }
  // What the library decompresses it checks itself; the rest is checked as it would be.
  if (decoding != Decoding::library) {
    if (auto checked = check_length_and_crc(*bytes, stat, name); !checked) {
      return std::unexpected(std::move(checked.error()));
    }
  }
  return std::move(*bytes);
}

}  // namespace kel_parsers::resqml
