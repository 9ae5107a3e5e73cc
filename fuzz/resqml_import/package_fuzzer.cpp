// The input is a list of archive entries separated by NUL bytes: "[Content_Types].xml" content
// first, then name and content pairs. The entries are written into an EPC archive in a private
// folder, which the package walk and the header inspection then read. An input that begins as a
// ZIP archive does is written as the archive itself, so that archives libzip does not write
// (Zstandard entries, damaged headers) are read as well.
#include <unistd.h>
#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "kel_parsers/resqml/package.hpp"
#include "kel_parsers/resqml/resqml.hpp"

namespace {

std::vector<std::string_view> split_at_nul(std::string_view input) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (start <= input.size()) {
    const auto end = input.find('\0', start);
    pieces.push_back(input.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return pieces;
}

bool write_archive(const std::filesystem::path& path, const std::vector<std::string_view>& pieces) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (archive == nullptr) return false;
  // libzip reads the buffers when the archive is closed; the input outlives that.
  // Entries are stored, not deflated: a deflater's state is larger than the sanitizers' heap
  // hands out cheaply and would be most of a run. Deflated entries come in as whole archives.
  const auto add = [&](std::string name, std::string_view bytes) {
    zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
    if (source == nullptr) return;
    const zip_int64_t index =
        zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (index < 0) {
      zip_source_free(source);
      return;
    }
    (void)zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
  };

  add("[Content_Types].xml", pieces.front());
  for (std::size_t n = 1; n + 1 < pieces.size(); n += 2) {
    if (!pieces[n].empty()) add(std::string(pieces[n]), pieces[n + 1]);
  }
  if (zip_close(archive) != 0) {
    zip_discard(archive);
    return false;
  }
  return true;
}

// The private folder, removed when the process ends.
struct ScratchFolder {
  std::filesystem::path path;
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const ScratchFolder scratch{[] {
    // Memory-backed where the system offers it: every run writes one archive.
    std::error_code error;
    const std::filesystem::path base = std::filesystem::is_directory("/dev/shm", error)
                                           ? "/dev/shm"
                                           : std::filesystem::temp_directory_path();
    std::string pattern = (base / "resqml-fuzz-XXXXXX").string();
    const char* made = mkdtemp(pattern.data());
    return made != nullptr ? std::filesystem::path(made) : std::filesystem::path();
  }()};
  if (scratch.path.empty()) return 0;
  const std::filesystem::path& folder = scratch.path;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (input.starts_with("PK\x03\x04") || input.starts_with("PK\x05\x06")) {
    std::ofstream out(folder / "fuzz.epc", std::ios::binary | std::ios::trunc);
    out.write(input.data(), static_cast<std::streamsize>(input.size()));
    if (!out) return 0;
  } else if (!write_archive(folder / "fuzz.epc", split_at_nul(input))) {
    return 0;
  }
  (void)kel_parsers::resqml::from_epc(folder, "fuzz.epc");
  (void)kel_parsers::resqml::parse_header(folder, "fuzz.epc", kel_parsers::GeometryKind::SGrid);
  return 0;
}
