// The sources of the layers' reference systems, and the reading of one under the switches' watch.
#include "kel_parsers/gdal_based/reference_system_sources.hpp"

#include <cpl_conv.h>
#include <fmt/format.h>
#include <ogr_spatialref.h>

#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "kel_parsers/confinement/proj_confinement.hpp"
#include "kel_parsers/confinement/refused_access.hpp"
#include "kel_parsers/lib/utf8.hpp"

namespace kel_parsers::gdal_based {
namespace {

struct LayerSource {
  GDALDatasetH dataset = nullptr;
  std::string driver;
  std::string file;
  std::string layer;
  // Whether the layer's reference system was held against the names PROJ was refused earlier.
  bool held_to_earlier_refusals = false;
};

// The layers of the datasets open in the process, by handle.
class Registry {
 public:
  void add(OGRLayerH layer, LayerSource source) {
    const std::lock_guard lock(mutex_);
    sources_.insert_or_assign(layer, std::move(source));
  }
  void remove(OGRLayerH layer) {
    const std::lock_guard lock(mutex_);
    sources_.erase(layer);
  }
  std::optional<LayerSource> find(OGRLayerH layer) const {
    const std::lock_guard lock(mutex_);
    const auto found = sources_.find(layer);
    if (found == sources_.end()) return std::nullopt;
    return found->second;
  }
  // True the first time it is asked for a known layer, and for every unknown one.
  bool first_hold(OGRLayerH layer) {
    const std::lock_guard lock(mutex_);
    const auto found = sources_.find(layer);
    if (found == sources_.end()) return true;
    return !std::exchange(found->second.held_to_earlier_refusals, true);
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<OGRLayerH, LayerSource> sources_;
};

Registry& registry() {
  static auto* const sources = new Registry;  // outlives datasets closed at exit
  return *sources;
}

std::string layer_naming(OGRLayerH layer, std::string_view file) {
  const std::optional<LayerSource> source = registry().find(layer);
  if (!source) return std::string(file);
  return reference_system_naming(source->driver, source->file, source->layer);
}

// The reference system's texts in which PROJ's file names stand as they were given.
std::string definition_texts(OGRSpatialReferenceH srs) {
  const OGRSpatialReference* reference = OGRSpatialReference::FromHandle(srs);
  std::string texts;
  const auto append = [&](char* text) {
    if (text != nullptr) texts.append(text).push_back('\n');
    CPLFree(text);
  };
  char* proj = nullptr;
  static_cast<void>(reference->exportToProj4(&proj));
  append(proj);
  char* wkt = nullptr;
  static constexpr const char* kWkt2[] = {"FORMAT=WKT2_2019", "MULTILINE=NO", nullptr};
  static_cast<void>(reference->exportToWkt(&wkt, kWkt2));
  append(wkt);
  return texts;
}

// The texts of the SRS row that the GeoPackage table `table` refers to: GDAL keeps of a reference
// system bound to another through a grid only the system itself, without the grid's name.
std::string geopackage_srs_texts(GDALDatasetH dataset, std::string_view table) {
  std::string quoted;
  for (const char c : table) {
    quoted.push_back(c);
    if (c == '\'') quoted.push_back(c);
  }
  const std::string sql =
      "SELECT s.* FROM gpkg_spatial_ref_sys s JOIN gpkg_geometry_columns g ON s.srs_id = g.srs_id "
      "WHERE g.table_name = '" +
      quoted + "'";
  OGRLayerH rows = GDALDatasetExecuteSQL(dataset, sql.c_str(), nullptr, nullptr);
  std::string texts;
  if (rows == nullptr) return texts;
  for (OGRFeatureH row; (row = OGR_L_GetNextFeature(rows)) != nullptr; OGR_F_Destroy(row)) {
    for (int field = 0; field < OGR_F_GetFieldCount(row); ++field) {
      texts.append(OGR_F_GetFieldAsString(row, field)).push_back('\n');
    }
  }
  GDALDatasetReleaseResultSet(dataset, rows);
  return texts;
}

// The texts in which a reference system read for the layer of `source` names files.
std::string source_texts(OGRSpatialReferenceH srs, const std::optional<LayerSource>& source) {
  std::string texts = definition_texts(srs);
  if (source && source->driver == "GPKG") {
    texts += geopackage_srs_texts(source->dataset, source->layer);
  }
  return texts;
}

// Whether `name` has the form of an authority's code ("EPSG:4326"): an authority of letters,
// digits and underscores, a colon, and a code that is no path.
bool is_authority_code(std::string_view name) {
  const std::size_t colon = name.find(':');
  if (colon == 0 || colon == std::string_view::npos || colon + 1 == name.size()) return false;
  const bool plain_authority = std::ranges::all_of(name.substr(0, colon), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
  return plain_authority && name.find_first_of("/\\") == std::string_view::npos;
}

}  // namespace

kel_geometry::ErrorReport reference_refusal(std::string_view naming,
                                            const confinement::RefusedAccess& refused) {
  if (refused.kind == confinement::RefusedAccess::Kind::File && is_authority_code(refused.name)) {
    return kel_geometry::ErrorReport::message(fmt::format(
        "{} names {}, which is no reference system PROJ knows", naming, utf8_lossy(refused.name)));
  }
  return confinement::refused_access_error(naming, refused);
}

bool has_crs_members(std::string_view driver) {
  return driver == "GeoJSON" || driver == "GeoJSONSeq";
}

std::string reference_system_naming(std::string_view driver, std::string_view file,
                                    std::optional<std::string_view> layer) {
  if (has_crs_members(driver)) return fmt::format("the `crs` of {}", file);
  if (driver == "ESRI Shapefile") return fmt::format("the .prj of {}", file);
  if (driver == "GPKG" && layer) {
    return fmt::format("the SRS of table {} in {}", utf8_lossy(*layer), file);
  }
  return std::string(file);
}

LayerSources::LayerSources(GDALDatasetH dataset, std::string_view file) {
  GDALDriverH driver = GDALGetDatasetDriver(dataset);
  const std::string driver_name = driver == nullptr ? "" : GDALGetDriverShortName(driver);
  const int count = GDALDatasetGetLayerCount(dataset);
  for (int index = 0; index < count; ++index) {
    OGRLayerH layer = GDALDatasetGetLayer(dataset, index);
    if (layer == nullptr) continue;
    registry().add(layer, {dataset, driver_name, std::string(file), OGR_L_GetName(layer)});
    layers_.push_back(layer);
  }
}

LayerSources::~LayerSources() {
  for (OGRLayerH layer : layers_) registry().remove(layer);
}

std::string feature_reference_naming(OGRLayerH layer, std::string_view file,
                                     std::optional<std::int64_t> feature) {
  const std::optional<LayerSource> source = registry().find(layer);
  if (source && !has_crs_members(source->driver)) return layer_naming(layer, file);
  if (!feature) return fmt::format("the `crs` of a feature of {}", file);
  return fmt::format("the `crs` of feature {} of {}", *feature, file);
}

std::expected<OGRSpatialReferenceH, kel_geometry::ErrorReport> layer_reference_system(
    OGRLayerH layer, std::string_view file) {
  const confinement::RefusedAccessWatch watch;
  OGRSpatialReferenceH srs = OGR_L_GetSpatialRef(layer);
  std::optional<confinement::RefusedAccess> earlier;
  if (srs != nullptr && watch.refused().empty() && confinement::proj_refused_a_name() &&
      registry().first_hold(layer)) {
    earlier = confinement::proj_refusal_named_in(source_texts(srs, registry().find(layer)));
    // What the exports said is no failure of the reader's next call.
    CPLErrorReset();
  }
  if (!watch.refused().empty()) earlier = watch.refused().front();
  if (earlier) {
    return std::unexpected(reference_refusal(layer_naming(layer, file), *earlier));
  }
  return srs;
}

}  // namespace kel_parsers::gdal_based
