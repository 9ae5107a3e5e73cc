// The ZIP archive of a RESQML package, read one entry at a time.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>

#include "kel_geometry/error.hpp"

typedef struct zip zip_t;

namespace kel_parsers::resqml {

// What one package may make this process decompress. A few kilobytes of archive can claim
// gigabytes, and a content-types part can name one entry any number of times.
struct PackageLimits {
  std::uint64_t part_bytes = std::uint64_t{256} << 20;   // one entry
  std::uint64_t package_bytes = std::uint64_t{1} << 30;  // all entries read, together
};

class EpcArchive {
 public:
  // Opens the archive's central directory read-only. The file's own errors come first: a missing
  // path is "<path> not found", a path that is no file "<path> is no file!". A directory that
  // lists an entry beyond the part limit, or entries beyond the package limit together, is
  // refused at once, before anything is decompressed.
  [[nodiscard]] static std::expected<EpcArchive, kel_geometry::ErrorReport> open(
      const std::filesystem::path& folder, std::string_view file_name, PackageLimits limits = {});

  // Whether an entry has exactly this name (case included); reads nothing.
  [[nodiscard]] bool contains(const std::string& name) const;
  // Fails like read_entry when no entry has exactly this name; reads nothing.
  [[nodiscard]] std::expected<void, kel_geometry::ErrorReport> check_entry(
      const std::string& name) const;

  // The decompressed bytes of the entry of exactly this name (case included). Each entry is
  // decompressed at most once: asking for it again fails. An entry whose data decompresses to
  // more than the directory lists is refused as soon as it does, and so is one whose data would
  // pass the part or package limit, whatever its headers claim.
  [[nodiscard]] std::expected<std::string, kel_geometry::ErrorReport> read_entry(
      const std::string& name);

 private:
  struct Closer {
    void operator()(zip_t* archive) const noexcept;
  };
  EpcArchive(zip_t* archive, PackageLimits limits)
      : archive_(archive), limits_(limits), unread_bytes_(limits.package_bytes) {}
  [[nodiscard]] std::expected<std::string, kel_geometry::ErrorReport> decompress_entry(
      std::uint64_t index, const std::string& name) const;

  std::unique_ptr<zip_t, Closer> archive_;
  PackageLimits limits_;
  std::uint64_t unread_bytes_;  // what the package limit still allows
  std::unordered_set<std::uint64_t> read_entries_;
};

}  // namespace kel_parsers::resqml
