// Each entry names its work and hands it to a reader process.
#include "kel_parsers/gis/gis_readers.hpp"

#include "gis_work.hpp"
#include "kel_parsers/gdal_based/memory_limit.hpp"
#include "kel_parsers/gdal_based/unbounded_query.hpp"

namespace kel_parsers::gis {
namespace {

using gis_reader::Format;
using gis_reader::GisWork;
using gis_reader::Task;

// Shared by the header entries, which differ in format and in whether they pass an open folder.
// The work keeps `found_in` as a bare pointer, so the folder must stay open until the run returns.
Headers list(Format format, const std::filesystem::path& folder, const std::string& file_name,
             const gdal_based::GdalHeaderOptions& options, const OpenFolder* found_in = nullptr) {
  const GisWork work{.task = Task::headers,
                     .format = format,
                     .folder = folder,
                     .file_name = file_name,
                     .header_options = options,
                     .found_in = found_in};
  auto done = gis_reader::run_gis_work(work);
  // A failed run's report is moved on unchanged, so callers can still search its chain of causes.
  if (!done) return std::unexpected(std::move(done.error()));
  return std::move(done->headers);
}

// Shared by the import entries. Unlike `list`, it hands the run a pointer to the caller's `open`,
// which must therefore outlive the call, and it sets no `found_in`, so the work names its folder
// by path alone.
Imported import(Format format, const std::filesystem::path& folder, const std::string& file_name,
                const std::optional<ReaderImportOptions>& options, const CollectionOpener& open) {
  const GisWork work{.task = Task::import,
                     .format = format,
                     .folder = folder,
                     .file_name = file_name,
                     .import_options = options};
  auto done = gis_reader::run_gis_work(work, &open);
  if (!done) return std::unexpected(std::move(done.error()));
  // Success carries no value: what the run returned is dropped, and the caller learns only that no
  // error came back.
  return {};
}

}  // namespace

// Walks from the outermost report down its causes and stops at the first of the three error types,
// so context wrapped around an error does not hide it. A report whose cause is a `MemoryLimit`
// gives true on the second step; a chain that ends without a match gives false.
bool is_unread_within_bounds(const kel_geometry::ErrorReport& report) {
  for (const kel_geometry::ErrorReport* at = &report; at != nullptr; at = at->cause()) {
    if (at->error_as<UnreadFile>() != nullptr ||
        at->error_as<gdal_based::MemoryLimit>() != nullptr ||
        at->error_as<gdal_based::UnboundedQuery>() != nullptr) {
      return true;
    }
  }
  return false;
}

namespace shapefile {
Headers parse_header(const std::filesystem::path& folder, const std::string& file_name,
                     const gdal_based::GdalHeaderOptions& options) {
  return list(Format::shapefile, folder, file_name, options);
}
// The folder goes in twice: its path fills the work's folder field, and its address lets the
// work's file be found in the folder already open. The caller keeps ownership of it.
Headers parse_header_in(const OpenFolder& folder, const std::string& file_name,
                        const gdal_based::GdalHeaderOptions& options) {
  return list(Format::shapefile, folder.path(), file_name, options, &folder);
}
Imported import_shapefile(const std::filesystem::path& folder, const std::string& file_name,
                          const std::optional<ReaderImportOptions>& options,
                          const CollectionOpener& open) {
  return import(Format::shapefile, folder, file_name, options, open);
}
}  // namespace shapefile

namespace geopackage {
Headers parse_geopackage_header(const std::filesystem::path& folder, const std::string& file_name,
                                const gdal_based::GdalHeaderOptions& options) {
  return list(Format::geopackage, folder, file_name, options);
}
Imported import_geopackage(const std::filesystem::path& folder, const std::string& file_name,
                           const std::optional<ReaderImportOptions>& options,
                           const CollectionOpener& open) {
  return import(Format::geopackage, folder, file_name, options, open);
}
}  // namespace geopackage

namespace shapefile_collection {
// Differs from the function of the same name for single shapefiles in the format alone, so a
// caller that picks the wrong namespace still compiles but asks for other work.
Headers parse_header(const std::filesystem::path& folder, const std::string& file_name,
                     const gdal_based::GdalHeaderOptions& options) {
  return list(Format::shapefile_collection, folder, file_name, options);
}
Imported import_shapefile_collection(const std::filesystem::path& folder,
                                     const std::string& file_name,
                                     const std::optional<ReaderImportOptions>& options,
                                     const CollectionOpener& open) {
  return import(Format::shapefile_collection, folder, file_name, options, open);
}
}  // namespace shapefile_collection

namespace merge_shapefile_parser {
Headers parse_merged_shapefile_header(const std::filesystem::path& folder,
                                      const std::string& file_name,
                                      const gdal_based::GdalHeaderOptions& options) {
  return list(Format::merged_shapefile, folder, file_name, options);
}
Imported import_merged_shapefile(const std::filesystem::path& folder, const std::string& file_name,
                                 const std::optional<ReaderImportOptions>& options,
                                 const CollectionOpener& open) {
  return import(Format::merged_shapefile, folder, file_name, options, open);
}
}  // namespace merge_shapefile_parser

namespace profiles {
// The format is what selects profiles here; folder, file name, options and opener pass through as
// for the other imports.
Imported import_profiles(const std::filesystem::path& folder, const std::string& file_name,
                         const std::optional<ReaderImportOptions>& options,
                         const CollectionOpener& open) {
  return import(Format::profiles, folder, file_name, options, open);
}
}  // namespace profiles

// Splits the one path into the folder and file name that a work takes: "lines/a.shp" gives "lines"
// and "a.shp", and a bare "a.shp" gives an empty folder. The format is fixed to shapefile, and
// `feature_idx` is passed on without a range check here.
std::expected<gdal_based::PositionLine, kel_geometry::ErrorReport> load_position_line(
    const std::string& position_line_file, std::uint64_t feature_idx) {
  const std::filesystem::path path(position_line_file);
  const GisWork work{.task = Task::position_line,
                     .format = Format::shapefile,
                     .folder = path.parent_path(),
                     .file_name = path.filename().string(),
                     .feature_idx = feature_idx};
  auto done = gis_reader::run_gis_work(work);
  if (!done) return std::unexpected(std::move(done.error()));
  // A run can succeed and still bring no position line, since the result holds it as an optional.
  // This turns that case into an error, which the dereference below depends on.
  if (!done->position_line) {
    return std::unexpected(
        kel_geometry::ErrorReport::message("The GIS reader sent no position line"));
  }
  return std::move(*done->position_line);
}

}  // namespace kel_parsers::gis
