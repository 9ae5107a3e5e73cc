// The RESQML reader's entries: header inspection and import.
#include "kel_parsers/resqml/resqml.hpp"

#include "grid_dependencies.hpp"
#include "kel_helper/tracing.hpp"
#include "kel_parsers/lib/reader_trace.hpp"
#include "kel_parsers/resqml/hdf5_arrays.hpp"
#include "kel_parsers/resqml/ijk_grid.hpp"
#include "kel_parsers/resqml/package.hpp"
#include "trace_targets.hpp"

namespace kel_parsers::resqml {
namespace {

using kel_geometry::ErrorReport;

// Lists the IJK grids of a RESQML package as file headers and imports one grid chosen by its UUID.
// parse_header walks the object map and, for each grid, follows the local CRS reference through
// that same map to an EPSG code. The two public import functions both end in import, which opens
// the arrays, reads the package, finds the wanted object and checks it before read_ijk_grid
// receives the collection opener. The UUID bytes put in a header are the form in which
// sub_feature_id is looked up later.
std::optional<HeaderSrs> grid_srs(const IjkGridRepresentation& grid,
                                  const ResqmlObjectMap& objects) {
  if (!grid.geometry) return std::nullopt;
  const auto found = objects.find(grid.geometry->local_crs.uuid);
  if (found == objects.end()) return std::nullopt;
  const ProjectedCrs* projected = std::visit(
      [](const auto& object) -> const ProjectedCrs* {
        using Held = std::decay_t<decltype(object)>;
        // Only the two local CRS kinds carry a projected system. A reference to another kind of
        // object yields null, so the grid ends up without an SRS instead of failing.
        if constexpr (std::is_same_v<Held, LocalDepth3dCrs> ||
                      std::is_same_v<Held, LocalTime3dCrs>) {
          // The object is taken by reference, so this pointer leads into the map entry and stays
          // valid as long as the map does; taking it by value would leave it dangling.
          return &object.projected_crs;
        } else {
          return nullptr;
        }
      },
      found->second.object);
  if (projected == nullptr) return std::nullopt;
  // A system given only in words or as WKT names no EPSG code.
  const auto* epsg = std::get_if<ProjectedCrsEpsgCode>(projected);
  if (epsg == nullptr) return std::nullopt;
  return HeaderSrs{.proj4 = {}, .epsg = static_cast<std::int32_t>(epsg->epsg_code)};
}

std::expected<void, ErrorReport> import(const std::filesystem::path& folder,
                                        const std::string& file_name,
                                        const std::optional<ReaderImportOptions>& options,
                                        const CollectionOpener& open,
                                        const Hdf5ReadLimits& limits) {
  auto hdf5_path = package_hdf5_path(folder, file_name);
  if (!hdf5_path) return std::unexpected(std::move(hdf5_path.error()));
  // Opened before the package is read, so a package without its arrays fails at once.
  auto file = Hdf5File::open(*hdf5_path, limits);
  if (!file) return std::unexpected(std::move(file.error()));
  auto package = read_package(folder, file_name);
  if (!package) return std::unexpected(std::move(package.error()));
  // Missing options and options without an id are the same failure. It comes after both reads, so
  // a package that cannot be read is reported first.
  if (!options || !options->sub_feature_id) {
    return std::unexpected(ErrorReport::message("Subfeature id is not set"));
  }
  const Uuid wanted{*options->sub_feature_id};
  const auto found = package->objects.find(wanted);
  if (found == package->objects.end()) {
    // A grid the package lists but that could not be read is reported with its own error.
    if (auto error = detail::skipped_choice_error(*package, wanted)) {
      return std::unexpected(std::move(*error));
    }
    return std::unexpected(ErrorReport::message("Feature with given subfeature id not found"));
  }
  // The pointer refers to an object inside package, which therefore has to live until
  // read_ijk_grid returns.
  const IjkGridRepresentation* grid = as_ijk_grid(found->second.object);
  if (grid == nullptr) return std::unexpected(ErrorReport::message("Unsupported geometry type"));
  const auto& relationships = found->second.relationships;
  // A grid lacking a needed object stops here, before anything is passed to the opener.
  if (auto needed = detail::check_needed_objects(*grid, relationships, *package); !needed) {
    return needed;
  }
  // Warnings do not stop the import, and coming after the check they are given only for a grid
  // that goes on to be read.
  detail::warn_of_properties_left_out(*grid, relationships, *package);
  return read_ijk_grid(*grid, relationships, package->objects, *file, open);
}

}  // namespace

// The geometry kind argument is ignored. A package without grids gives an empty list, not an
// error, and the headers follow the iteration order of the object map.
std::expected<std::vector<FileHeader>, ErrorReport> parse_header(std::filesystem::path folder,
                                                                 const std::string& file_name,
                                                                 GeometryKind) {
  kel_helper::tracing::Span span("parse_header");
  auto objects = from_epc(std::move(folder), file_name);
  if (!objects) return std::unexpected(std::move(objects.error()));
  std::vector<FileHeader> headers;
  for (const auto& [uuid, entry] : *objects) {
    const IjkGridRepresentation* grid = as_ijk_grid(entry.object);
    if (grid == nullptr) continue;
    FileHeader header;
    header.name = grid->citation.title;
    header.geometry_kind = GeometryKind::SGrid;
    header.uuid = uuid.bytes;
    // A grid whose EPSG code cannot be found is still listed, with an empty srs.
    header.srs = grid_srs(*grid, *objects);
    headers.push_back(std::move(header));
  }
  return headers;
}

std::expected<void, ErrorReport> import_resqml(const std::filesystem::path& folder,
                                               const std::string& file_name,
                                               const std::optional<ReaderImportOptions>& options,
                                               const CollectionOpener& open) {
  // The empty braces give a value-initialized Hdf5ReadLimits; callers wanting other limits use the
  // function below.
  return import_resqml_with_read_limits(folder, file_name, options, open, {});
}

std::expected<void, ErrorReport> import_resqml_with_read_limits(
    const std::filesystem::path& folder, const std::string& file_name,
    const std::optional<ReaderImportOptions>& options, const CollectionOpener& open,
    const Hdf5ReadLimits& limits) {
  return traced_reader_call(kTraceTarget, "parse_file", file_name,
                            [&] { return import(folder, file_name, options, open, limits); });
}

}  // namespace kel_parsers::resqml
