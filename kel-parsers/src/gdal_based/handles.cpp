// Opening datasets and fetching layers and features into their owners.
#include "kel_parsers/gdal_based/handles.hpp"

#include <cpl_error.h>
#include <fmt/format.h>

#include "kel_parsers/confinement/library_switches.hpp"
#include "kel_parsers/confinement/proj_confinement.hpp"
#include "kel_parsers/confinement/refused_access.hpp"
#include "kel_parsers/gdal_based/dataset_files.hpp"
#include "kel_parsers/gdal_based/gdal_error.hpp"
#include "kel_parsers/gdal_based/geojson_crs.hpp"
#include "kel_parsers/gdal_based/memory_limit.hpp"
#include "kel_parsers/gdal_based/served_bytes.hpp"
#include "kel_parsers/gdal_based/shapefile_records.hpp"
#include "kel_parsers/gdal_based/sqlite_pages.hpp"
#include "kel_parsers/gdal_based/thread_config.hpp"
#include "kel_parsers/gdal_based/unbounded_query.hpp"
#include "kel_parsers/gdal_based/unrunnable_query.hpp"
#include "kel_parsers/lib/found_file.hpp"
#include "kel_parsers/lib/utf8.hpp"

namespace kel_parsers::gdal_based {

namespace {

using kel_geometry::ErrorReport;

bool is_used(GDALDriverH driver) {
  const std::string_view name = GDALGetDriverShortName(driver);
  for (const char* const* used = kSelfContainedVectorDrivers; *used != nullptr; ++used) {
    if (name == *used) return true;
  }
  return false;
}

// GDAL's refusal of the file, or, where a driver that is not used would have read it, that.
ErrorReport driver_refusal(const confinement::ServedFiles& served, const std::string& main,
                           const std::filesystem::path& path) {
  ErrorReport refused = open_refusal(path);
  // Asks each driver whether the file is of its format from the file alone, opening nothing.
  GDALDriverH driver = GDALIdentifyDriverEx(served.path_of(main).c_str(), 0, nullptr, nullptr);
  CPLErrorReset();
  if (driver == nullptr || is_used(driver)) return refused;
  return open_refusal(path, fmt::format("`{}' would be read by GDAL's driver {}, which is not used "
                                        "here: only self-contained vector formats are read",
                                        utf8_lossy(path.string()), GDALGetDriverShortName(driver)));
}

bool is_shapefile_dataset(const Dataset& dataset) {
  GDALDriverH driver = GDALGetDatasetDriver(dataset.get());
  return driver != nullptr && std::string_view(GDALGetDriverShortName(driver)) == "ESRI Shapefile";
}

// A GeoJSON file's `crs` members, which GDAL's drivers replace by their fallback where they make
// no reference system of them (check_crs_members). Where the features name the file's reference
// system, GDAL's layer, which takes the file's own alone, is given it.
std::expected<void, ErrorReport> check_reference_systems(const Dataset& dataset,
                                                         const std::string& main,
                                                         std::string_view file) {
  const std::string_view driver = GDALGetDriverShortName(GDALGetDatasetDriver(dataset.get()));
  const confinement::ServedFile* served = dataset.files()->find(main);
  if (served == nullptr || !has_crs_members(driver)) return {};
  auto features = check_crs_members(*served, reference_system_naming(driver, file, std::nullopt),
                                    driver == "GeoJSONSeq");
  if (!features) return std::unexpected(std::move(features.error()));
  if (!*features) return {};
  const int count = GDALDatasetGetLayerCount(dataset.get());
  for (int index = 0; index < count; ++index) {
    OGRFeatureDefnH definition = OGR_L_GetLayerDefn(GDALDatasetGetLayer(dataset.get(), index));
    if (definition == nullptr || OGR_FD_GetGeomFieldCount(definition) == 0) continue;
    OGR_GFld_SetSpatialRef(OGR_FD_GetGeomFieldDefn(definition, 0), features->get());
  }
  return {};
}

// What SQLite says of its work on `file` where GDAL's open of it, or its read of `table`, failed or
// was ended: a bound passed or a limit reached, memory run out, or a function or virtual table the
// file's SQL names and SQLite does not run; none where it says nothing of these, and GDAL's own
// message stands. GDAL's error state is then cleared of the failure its SQLite work explains.
std::optional<ErrorReport> sqlite_work_failure(std::string_view file,
                                               const confinement::SqliteWork& work,
                                               std::optional<std::string_view> table) {
  std::optional<ErrorReport> failure;
  if (work.stopped() || work.limit_reached()) {
    failure = unbounded_query_error(file, work, table);
  } else if (work.out_of_memory()) {
    failure = memory_limit_error(file);
  } else if (auto unavailable = work.unavailable_sql()) {
    failure = unrunnable_query_error(file, work, table, std::move(*unavailable));
  }
  if (failure) CPLErrorReset();
  return failure;
}

// GDAL's connection to a GeoPackage, held to its bounds (hold_to_bounds); without a connection to
// hold, the file is refused.
std::expected<void, ErrorReport> bound_sqlite_work(GDALDatasetH handle, std::string_view file,
                                                   confinement::SqliteWork& work) {
  GDALDriverH driver = GDALGetDatasetDriver(handle);
  if (driver == nullptr || std::string_view(GDALGetDriverShortName(driver)) != "GPKG") return {};
  auto* connection = static_cast<sqlite3*>(GDALGetInternalHandle(handle, "SQLITE_HANDLE"));
  if (connection == nullptr)
    return std::unexpected(unbounded_query_error(file, work, std::nullopt));
  confinement::hold_to_bounds(work, connection);
  if (work.stopped()) return std::unexpected(unbounded_query_error(file, work, std::nullopt));
  return {};
}

std::expected<Dataset, ErrorReport> open_files(DatasetFiles files) {
  std::optional<TableRecords> records;
  if (is_shapefile_name(files.main)) {
    auto checked = check_shapefile_index(files);
    if (!checked) return std::unexpected(std::move(checked.error()));
    records = std::move(*checked);
  }
  if (auto whole = check_whole_sqlite_database(files); !whole) {
    return std::unexpected(std::move(whole.error()));
  }
  const std::filesystem::path path = files.files.folder / files.main;
  const confinement::ServedFile* main = files.files.find(files.main);
  auto sqlite_work = std::make_unique<confinement::SqliteWork>(
      sqlite_work_bounds(main == nullptr ? 0 : served_length(*main).value_or(0)));
  auto served = std::make_unique<confinement::ServedFiles>(std::move(files.files));
  confinement::register_gdal_drivers();
  if (auto confined = confinement::confine_reference_systems_on_this_thread(); !confined) {
    return std::unexpected(std::move(confined.error()));
  }
  // GDAL loads SpatiaLite into a GeoPackage's connection when it opens it, and with it virtual
  // table modules (VirtualShape, VirtualText, ...) that read whatever file a table's stored
  // definition names, by name. A GeoPackage needs none of them.
  const ThreadConfigOption no_spatialite("SPATIALITE_LOAD", "NO");
  // GDAL reads a GeoPackage's schema table whole, several times, for each layer it reads: beyond
  // SQLite's page cache of 2 MB (the schema of a few hundred layers), each of those reads reads
  // the table from the file again. A cache of 16 MB holds the schema of thousands of layers, and
  // stays far below the memory SQLite's work on the file may grow by.
  const ThreadConfigOption page_cache("OGR_SQLITE_CACHE", "16");
  // The drivers read what a file names of itself (a GeoJSON `crs` above all) while they open it.
  const confinement::RefusedAccessWatch refused;
  GDALDatasetH handle = nullptr;
  {
    // GDAL connects to a GeoPackage while it opens it, and reads its own tables, which the file
    // may have made views, right away.
    const confinement::SqliteWorkScope bounded(*sqlite_work);
    // Verbose errors make GDAL say why a path cannot be opened (missing, not of a used driver's
    // format), which is the message the user reads.
    handle = GDALOpenEx(served->path_of(files.main).c_str(), GDAL_OF_VERBOSE_ERROR,
                        kSelfContainedVectorDrivers, nullptr, nullptr);
  }
  const std::string file = utf8_lossy(files.main);
  if (handle == nullptr) {
    if (auto failure = sqlite_work_failure(file, *sqlite_work, std::nullopt)) {
      return std::unexpected(std::move(*failure));
    }
    if (!refused.refused().empty()) {
      return std::unexpected(confinement::refused_access_error(file, refused.refused().front()));
    }
    return std::unexpected(driver_refusal(*served, files.main, path));
  }
  if (auto bounded = bound_sqlite_work(handle, file, *sqlite_work); !bounded) {
    GDALClose(handle);
    CPLErrorReset();
    return std::unexpected(std::move(bounded.error()));
  }
  Dataset dataset(handle, std::move(served), std::move(sqlite_work), file);
  if (!refused.refused().empty()) {
    return std::unexpected(reference_refusal(
        reference_system_naming(GDALGetDriverShortName(GDALGetDatasetDriver(handle)), file,
                                std::nullopt),
        refused.refused().front()));
  }
  if (auto checked = check_reference_systems(dataset, files.main, file); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  if (is_shapefile_dataset(dataset)) {
    if (OGRLayerH layer = GDALDatasetGetLayer(dataset.get(), 0); layer != nullptr) {
      if (auto checked = check_shapefile_records(files.main, records, layer); !checked) {
        return std::unexpected(std::move(checked.error()));
      }
    }
  }
  return dataset;
}

}  // namespace

std::expected<Dataset, ErrorReport> open_vector_dataset(const OpenFolder& folder,
                                                        const std::string& name) {
  auto files = open_dataset_files_in(folder, name);
  if (!files) return std::unexpected(std::move(files.error()));
  return open_files(std::move(*files));
}

std::expected<Dataset, ErrorReport> open_vector_dataset(const std::filesystem::path& path) {
  auto files = dataset_files_at(path);
  if (!files) return std::unexpected(std::move(files.error()));
  return open_files(std::move(*files));
}

std::expected<OGRLayerH, kel_geometry::ErrorReport> dataset_layer(const Dataset& dataset,
                                                                  int index) {
  OGRLayerH layer = GDALDatasetGetLayer(dataset.get(), index);
  if (layer == nullptr) return std::unexpected(null_pointer_error("OGR_DS_GetLayer"));
  return layer;
}

std::expected<OGRLayerH, kel_geometry::ErrorReport> required_layer(const Dataset& dataset,
                                                                   int index,
                                                                   std::source_location where) {
  OGRLayerH layer = GDALDatasetGetLayer(dataset.get(), index);
  if (layer == nullptr) {
    return std::unexpected(kel_geometry::ErrorReport::message("Empty GDAL dataset.", where));
  }
  return layer;
}

Feature layer_feature(OGRLayerH layer, GIntBig fid) {
  return Feature(OGR_L_GetFeature(layer, fid));
}

Feature next_feature(OGRLayerH layer) {
  return Feature(OGR_L_GetNextFeature(layer));
}

namespace {
// What one feature read went through: GDAL's failures, what the switches refused (a geometry's
// `crs` that names a file or an address, which GDAL reads with the feature), and SQLite's work
// ended past its bounds or at a limit.
struct FeatureReadWatch {
  ReadFailureWatch failures;
  confinement::RefusedAccessWatch refused;
  confinement::SqliteWorkWatch sqlite;
};

// The error of a read during which SQLite's work was ended, or of a `failed` read whose failure
// SQLite's last statement for it explains (sqlite_work_failure); none otherwise.
std::optional<kel_geometry::ErrorReport> failed_sqlite_read(const FeatureReadWatch& watch,
                                                            OGRLayerH layer, std::string_view file,
                                                            bool failed) {
  const confinement::SqliteWork* work = watch.sqlite.stopped();
  if (work == nullptr && failed) work = watch.sqlite.worked();
  if (work == nullptr) return std::nullopt;
  return sqlite_work_failure(file, *work, OGR_L_GetName(layer));
}

std::expected<Feature, kel_geometry::ErrorReport> whole(Feature feature,
                                                        const FeatureReadWatch& watch,
                                                        OGRLayerH layer, std::string_view file) {
  auto failure = watch.failures.failure();
  if (auto failed = failed_sqlite_read(watch, layer, file, !feature || failure.has_value())) {
    return std::unexpected(std::move(*failed));
  }
  std::optional<std::int64_t> id;
  if (feature) id = OGR_F_GetFID(feature.get());
  if (!watch.refused.refused().empty()) {
    CPLErrorReset();
    return std::unexpected(reference_refusal(feature_reference_naming(layer, file, id),
                                             watch.refused.refused().front()));
  }
  if (!failure) return feature;
  CPLErrorReset();
  return std::unexpected(kel_geometry::ErrorReport::wrap(
      GdalError{gdal_errors::UnreadableFeature{std::string(file), id, std::move(*failure)}}));
}
}  // namespace

std::expected<Feature, kel_geometry::ErrorReport> layer_whole_feature(OGRLayerH layer, GIntBig fid,
                                                                      std::string_view file) {
  if (auto srs = layer_reference_system(layer, file); !srs) {
    return std::unexpected(std::move(srs.error()));
  }
  const FeatureReadWatch watch;
  Feature feature = layer_feature(layer, fid);
  // No feature is the caller's case to tell (an id out of range or marked deleted), although
  // GDAL reports it as a failure too.
  if (!feature) {
    if (auto failed = failed_sqlite_read(watch, layer, file, true)) {
      return std::unexpected(std::move(*failed));
    }
    return feature;
  }
  return whole(std::move(feature), watch, layer, file);
}

std::expected<Feature, kel_geometry::ErrorReport> next_whole_feature(OGRLayerH layer,
                                                                     std::string_view file) {
  if (auto srs = layer_reference_system(layer, file); !srs) {
    return std::unexpected(std::move(srs.error()));
  }
  const FeatureReadWatch watch;
  return whole(next_feature(layer), watch, layer, file);
}

std::string dataset_file_name(const Dataset& dataset) {
  const char* description = GDALGetDescription(dataset.get());
  if (description == nullptr) return {};
  return utf8_lossy(std::filesystem::path(description).filename().string());
}

}  // namespace kel_parsers::gdal_based
