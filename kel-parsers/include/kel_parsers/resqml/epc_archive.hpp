// The ZIP archive of a RESQML package, read one entry at a time.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "kel_geometry/error.hpp"

typedef struct zip zip_t;

namespace kel_parsers::resqml {

class EpcArchive {
 public:
  // Opens the archive's central directory read-only. The file's own errors come first: a missing
  // path is "<path> not found", a path that is no file "<path> is no file!".
  [[nodiscard]] static std::expected<EpcArchive, kel_geometry::ErrorReport> open(
      const std::filesystem::path& folder, std::string_view file_name);

  // Fails like read_entry when no entry has exactly this name; reads nothing.
  [[nodiscard]] std::expected<void, kel_geometry::ErrorReport> check_entry(
      const std::string& name) const;

  // The decompressed bytes of the entry of exactly this name (case included). An entry larger
  // than `max_bytes` once decompressed is refused, whatever size its header claims.
  [[nodiscard]] std::expected<std::string, kel_geometry::ErrorReport> read_entry(
      const std::string& name, std::uint64_t max_bytes) const;

 private:
  struct Closer {
    void operator()(zip_t* archive) const noexcept;
  };
  explicit EpcArchive(zip_t* archive) : archive_(archive) {}

  std::unique_ptr<zip_t, Closer> archive_;
};

}  // namespace kel_parsers::resqml
