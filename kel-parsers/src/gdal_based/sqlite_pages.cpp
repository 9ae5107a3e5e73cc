// The length of an SQLite database against its header, and the journal and log beside it.
#include "kel_parsers/gdal_based/sqlite_pages.hpp"

#include <fmt/format.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "kel_parsers/gdal_based/gdal_error.hpp"
#include "kel_parsers/gdal_based/served_bytes.hpp"
#include "kel_parsers/gdal_based/sqlite_log.hpp"
#include "kel_parsers/lib/utf8.hpp"

namespace kel_parsers::gdal_based {
namespace {

// The database header's fields, as SQLite's file format defines them.
constexpr std::string_view kDatabaseMagic{"SQLite format 3\0", 16};
constexpr std::size_t kHeaderSize = 100;
constexpr std::size_t kDatabasePageSizeAt = 16;
constexpr std::size_t kWriteVersionAt = 18;
constexpr std::size_t kReadVersionAt = 19;
constexpr std::size_t kChangeCounterAt = 24;
constexpr std::size_t kPageCountAt = 28;
constexpr std::size_t kValidForAt = 92;
constexpr std::uint8_t kRollbackJournal = 1;
constexpr std::string_view kLogSuffix = "-wal";
constexpr std::string_view kJournalSuffix = "-journal";

using Header = std::array<unsigned char, kHeaderSize>;

// The page size in bytes, or 0 when the field holds none SQLite would accept.
std::uint32_t page_size(const Header& header) {
  const std::uint32_t field = big_endian_number(header, kDatabasePageSizeAt, 2);
  const std::uint32_t size = field == 1 ? 65536 : field;
  return size >= 512 && std::has_single_bit(size) ? size : 0;
}

// The page count the header holds, when SQLite would trust it: it is the length of the file
// alone only without a write-ahead log, and stale when written by a version that did not keep
// it (then its "valid for" counter differs from the change counter).
bool in_rollback_mode(const Header& header) {
  return header[kWriteVersionAt] == kRollbackJournal && header[kReadVersionAt] == kRollbackJournal;
}

std::uint32_t counted_pages(const Header& header) {
  if (!in_rollback_mode(header)) return 0;
  if (big_endian_number(header, kChangeCounterAt, 4) != big_endian_number(header, kValidForAt, 4))
    return 0;
  return big_endian_number(header, kPageCountAt, 4);
}

// True when the log beside the database holds committed changes that the database lacks.
bool log_holds_changes(const confinement::FileSet& files, const confinement::ServedFile& database) {
  const confinement::ServedFile* log = files.find(database.name + std::string(kLogSuffix));
  return log != nullptr && log_holds_changes_not_in(*log, database);
}

// A journal SQLite would play back before reading, as SQLite tells one: there, and not zeroed at
// its start. A write that finished deletes its journal, truncates it or zeroes its header; one
// that has not leaves the pages it replaced there, and the database changed in part.
bool journal_is_hot(const confinement::FileSet& files, const confinement::ServedFile& database) {
  const confinement::ServedFile* journal = files.find(database.name + std::string(kJournalSuffix));
  std::array<unsigned char, 1> first{};
  return journal != nullptr && read_served_at(*journal, first, 0) && first[0] != 0;
}

}  // namespace

std::expected<void, kel_geometry::ErrorReport> check_whole_sqlite_database(
    const DatasetFiles& files) {
  const confinement::ServedFile* database = files.files.find(files.main);
  if (database == nullptr) return {};
  const std::string file = utf8_lossy(files.main);
  const std::optional<std::uint64_t> known_length = served_length(*database);
  Header header{};
  if (!known_length || !read_served_at(*database, header, 0) ||
      std::memcmp(header.data(), kDatabaseMagic.data(), kDatabaseMagic.size()) != 0) {
    return {};
  }
  if (journal_is_hot(files.files, *database)) {
    return std::unexpected(incomplete_file_error(
        file, fmt::format("another program's write to it is unfinished, and {}{} holds what that "
                          "write replaced",
                          file, kJournalSuffix)));
  }
  if (log_holds_changes(files.files, *database)) {
    return std::unexpected(incomplete_file_error(
        file, fmt::format("its latest changes are still in {}{}, not in the database itself", file,
                          kLogSuffix)));
  }
  const std::uint32_t size = page_size(header);
  if (size == 0) return {};
  const std::uint64_t length = *known_length;
  if (length % size != 0) {
    return std::unexpected(incomplete_file_error(
        file, fmt::format("its last page holds {} of {} bytes", length % size, size)));
  }
  const std::uint64_t pages = length / size;
  if (const std::uint32_t counted = counted_pages(header); pages < counted) {
    return std::unexpected(incomplete_file_error(
        file, fmt::format("it holds {} of the {} pages its header counts", pages, counted)));
  }
  return {};
}

}  // namespace kel_parsers::gdal_based
