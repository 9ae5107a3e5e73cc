// The GDAL-based readers as the import calls them: each listing, import and position line is read
// by a GIS reader process of its own (kel-gis-reader), in which GDAL, SQLite, GEOS and PROJ read
// the file's content within the processor time and memory the kernel grants it. The import opens
// every file the reader reads, under the rules it reads files by, and takes what the reader sends
// as untrusted. Each has the form and the results of the gdal_based function of the same name; a
// file the reader cannot read within its bounds, or that ends or stops the reader, is refused
// naming the file, and the import goes on.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kel_geometry/error.hpp"
#include "kel_parsers/gdal_based/header_options.hpp"
#include "kel_parsers/gdal_based/position_line.hpp"
#include "kel_parsers/lib/collection_target.hpp"
#include "kel_parsers/lib/file_header.hpp"
#include "kel_parsers/lib/open_folder.hpp"
#include "kel_parsers/lib/reader_import_options.hpp"

namespace kel_parsers::gis {

// A file its reader process did not read: past the reader's processor time, or its listing past
// what the import holds, or a reader that stopped, ended by a fault or sent what no reader sends.
// The text names the file.
struct UnreadFile {
  std::string text;
  bool operator==(const UnreadFile&) const = default;
};
inline const std::string& display_text(const UnreadFile& error) {
  return error.text;
}

// True where `report`, or a report it wraps, says that the file was not read within its reader's
// bounds (processor time, memory, SQLite's work), or that reading it ended or stopped its reader:
// the file alone is at fault, and every other file can still be read.
[[nodiscard]] bool is_unread_within_bounds(const kel_geometry::ErrorReport& report);

using Headers = std::expected<std::vector<FileHeader>, kel_geometry::ErrorReport>;
using Imported = std::expected<void, kel_geometry::ErrorReport>;

namespace shapefile {
[[nodiscard]] Headers parse_header(const std::filesystem::path& folder,
                                   const std::string& file_name,
                                   const gdal_based::GdalHeaderOptions& options);
// For a file the caller found in `folder`, which also answers the reader's asks for its files.
[[nodiscard]] Headers parse_header_in(const OpenFolder& folder, const std::string& file_name,
                                      const gdal_based::GdalHeaderOptions& options);
[[nodiscard]] Imported import_shapefile(const std::filesystem::path& folder,
                                        const std::string& file_name,
                                        const std::optional<ReaderImportOptions>& options,
                                        const CollectionOpener& open);
inline constexpr ReaderEntry<import_shapefile> parse_file{};
}  // namespace shapefile

namespace geopackage {
[[nodiscard]] Headers parse_geopackage_header(const std::filesystem::path& folder,
                                              const std::string& file_name,
                                              const gdal_based::GdalHeaderOptions& options);
[[nodiscard]] Imported import_geopackage(const std::filesystem::path& folder,
                                         const std::string& file_name,
                                         const std::optional<ReaderImportOptions>& options,
                                         const CollectionOpener& open);
inline constexpr ReaderEntry<import_geopackage> parse_file{};
}  // namespace geopackage

namespace shapefile_collection {
[[nodiscard]] Headers parse_header(const std::filesystem::path& folder,
                                   const std::string& file_name,
                                   const gdal_based::GdalHeaderOptions& options);
[[nodiscard]] Imported import_shapefile_collection(
    const std::filesystem::path& folder, const std::string& file_name,
    const std::optional<ReaderImportOptions>& options, const CollectionOpener& open);
inline constexpr ReaderEntry<import_shapefile_collection> parse_file{};
}  // namespace shapefile_collection

namespace merge_shapefile_parser {
[[nodiscard]] Headers parse_merged_shapefile_header(const std::filesystem::path& folder,
                                                    const std::string& file_name,
                                                    const gdal_based::GdalHeaderOptions& options);
[[nodiscard]] Imported import_merged_shapefile(const std::filesystem::path& folder,
                                               const std::string& file_name,
                                               const std::optional<ReaderImportOptions>& options,
                                               const CollectionOpener& open);
inline constexpr ReaderEntry<import_merged_shapefile> parse_file{};
}  // namespace merge_shapefile_parser

namespace profiles {
// The location file `file_name` in `folder`; the line files are named by `options`, each in a
// folder the import reads them in.
[[nodiscard]] Imported import_profiles(const std::filesystem::path& folder,
                                       const std::string& file_name,
                                       const std::optional<ReaderImportOptions>& options,
                                       const CollectionOpener& open);
inline constexpr ReaderEntry<import_profiles> parse_file{};
}  // namespace profiles

[[nodiscard]] std::expected<gdal_based::PositionLine, kel_geometry::ErrorReport> load_position_line(
    const std::string& position_line_file, std::uint64_t feature_idx);

}  // namespace kel_parsers::gis
