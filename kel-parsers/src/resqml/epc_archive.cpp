// Package archives through libzip: entries are streamed in 8,192-byte reads and capped.
#include "kel_parsers/resqml/epc_archive.hpp"

#include <fmt/format.h>
#include <zip.h>

#include <array>

#include "kel_parsers/lib/buffered_file.hpp"
#include "kel_parsers/resqml/read_errors.hpp"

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

}  // namespace

void EpcArchive::Closer::operator()(zip_t* archive) const noexcept {
  zip_discard(archive);
}

std::expected<EpcArchive, kel_geometry::ErrorReport> EpcArchive::open(
    const std::filesystem::path& folder, std::string_view file_name) {
  // The reader's own file checks give the texts users know from every other format.
  auto file = open_buffered_file(folder, file_name);
  if (!file) return std::unexpected(std::move(file.error()));
  const std::string path = file->path().string();
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (archive == nullptr) return std::unexpected(zip_report(libzip_text(code)));
  return EpcArchive(archive);
}

std::expected<void, kel_geometry::ErrorReport> EpcArchive::check_entry(
    const std::string& name) const {
  if (zip_name_locate(archive_.get(), name.c_str(), ZIP_FL_ENC_RAW) < 0) {
    return std::unexpected(zip_report(fmt::format("No such file: {}", name)));
  }
  return {};
}

std::expected<std::string, kel_geometry::ErrorReport> EpcArchive::read_entry(
    const std::string& name, std::uint64_t max_bytes) const {
  const zip_int64_t index = zip_name_locate(archive_.get(), name.c_str(), ZIP_FL_ENC_RAW);
  if (index < 0) return std::unexpected(zip_report(fmt::format("No such file: {}", name)));
  std::unique_ptr<zip_file_t, EntryCloser> entry(
      zip_fopen_index(archive_.get(), static_cast<zip_uint64_t>(index), 0));
  if (!entry) {
    return std::unexpected(zip_report(zip_error_strerror(zip_get_error(archive_.get()))));
  }
  std::string bytes;
  std::array<char, kReadChunk> chunk{};
  while (true) {
    const zip_int64_t got = zip_fread(entry.get(), chunk.data(), chunk.size());
    if (got < 0) return std::unexpected(zip_report(zip_file_strerror(entry.get())));
    if (got == 0) return bytes;
    if (bytes.size() + static_cast<std::uint64_t>(got) > max_bytes) {
      return std::unexpected(zip_report(
          fmt::format("Entry {} is larger than {} bytes when decompressed", name, max_bytes)));
    }
    bytes.append(chunk.data(), static_cast<std::size_t>(got));
  }
}

}  // namespace kel_parsers::resqml
