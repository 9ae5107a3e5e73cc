// Writing sample profile shapefiles through GDAL's vector drivers.
#include "sample_profiles.hpp"

#include <cpl_error.h>
#include <fmt/format.h>
#include <gdal_priv.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include <array>
#include <cmath>
#include <optional>
#include <variant>

#include "kel_parsers/confinement/library_switches.hpp"
#include "kel_parsers/confinement/local_file_system.hpp"

namespace quenby::samples {
namespace {

namespace fs = std::filesystem;

struct Vertex {
  double x;
  double y;
};

// A bent line in ETRS89 / UTM zone 32N around the Upper Rhine Graben; each profile is shifted
// north by 2 km so the profiles lie side by side.
constexpr std::array<Vertex, 4> kPositionLine = {
    {{440000.0, 5420000.0}, {442000.0, 5420500.0}, {444000.0, 5420200.0}, {446500.0, 5421000.0}}};

constexpr std::array<std::string_view, 8> kNames = {"north", "south",  "east",   "west",
                                                    "rhine", "neckar", "kraich", "odenwald"};

double position_line_length() {
  double length = 0.0;
  for (std::size_t i = 1; i < kPositionLine.size(); ++i) {
    length += std::hypot(kPositionLine[i].x - kPositionLine[i - 1].x,
                         kPositionLine[i].y - kPositionLine[i - 1].y);
  }
  return length;
}

std::string profile_name(std::size_t index) {
  if (index < kNames.size()) return std::string(kNames[index]);
  return fmt::format("p{:03}", index);
}

std::string gdal_failure(const fs::path& path, std::string_view what) {
  return fmt::format("{}: {} ({})", path.string(), what, CPLGetLastErrorMsg());
}

enum class FieldType { Text, Real, Integer };
struct Field {
  const char* name;
  FieldType type;
};
using FieldValue = std::variant<std::string, double, int>;

// One layer file of line features; every feature gets a value for every field.
class LineFile {
 public:
  static std::expected<LineFile, std::string> create(const fs::path& path,
                                                     const OGRSpatialReference* srs,
                                                     std::initializer_list<Field> fields) {
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("ESRI Shapefile");
    if (driver == nullptr) return std::unexpected(gdal_failure(path, "no shapefile driver"));
    GDALDatasetUniquePtr dataset(
        driver->Create(path.string().c_str(), 0, 0, 0, GDT_Unknown, nullptr));
    if (!dataset) return std::unexpected(gdal_failure(path, "cannot create"));
    OGRLayer* layer =
        dataset->CreateLayer(path.stem().string().c_str(), const_cast<OGRSpatialReference*>(srs),
                             wkbLineString, nullptr);
    if (layer == nullptr) return std::unexpected(gdal_failure(path, "cannot create the layer"));
    for (const Field& field : fields) {
      OGRFieldDefn definition(field.name, field.type == FieldType::Text   ? OFTString
                                          : field.type == FieldType::Real ? OFTReal
                                                                          : OFTInteger);
      if (layer->CreateField(&definition) != OGRERR_NONE) {
        return std::unexpected(gdal_failure(path, "cannot create a field"));
      }
    }
    return LineFile(path, std::move(dataset), layer);
  }

  std::expected<void, std::string> add(
      const std::vector<Vertex>& vertices,
      std::initializer_list<std::pair<const char*, FieldValue>> values) {
    OGRFeatureUniquePtr feature(OGRFeature::CreateFeature(layer_->GetLayerDefn()));
    for (const auto& [name, value] : values) {
      std::visit([&](const auto& v) { set_field(*feature, name, v); }, value);
    }
    OGRLineString line;
    line.setNumPoints(static_cast<int>(vertices.size()));
    for (std::size_t i = 0; i < vertices.size(); ++i) {
      line.setPoint(static_cast<int>(i), vertices[i].x, vertices[i].y);
    }
    feature->SetGeometry(&line);
    if (layer_->CreateFeature(feature.get()) != OGRERR_NONE) {
      return std::unexpected(gdal_failure(path_, "cannot write a feature"));
    }
    return {};
  }

  // Closing writes the index and attribute table; only then is the file complete.
  std::expected<void, std::string> close() {
    CPLErrorReset();
    dataset_.reset();
    if (CPLGetLastErrorType() >= CE_Failure) {
      return std::unexpected(gdal_failure(path_, "cannot close"));
    }
    return {};
  }

 private:
  LineFile(fs::path path, GDALDatasetUniquePtr dataset, OGRLayer* layer)
      : path_(std::move(path)), dataset_(std::move(dataset)), layer_(layer) {}

  static void set_field(OGRFeature& feature, const char* name, const std::string& value) {
    feature.SetField(name, value.c_str());
  }
  static void set_field(OGRFeature& feature, const char* name, double value) {
    feature.SetField(name, value);
  }
  static void set_field(OGRFeature& feature, const char* name, int value) {
    feature.SetField(name, value);
  }

  fs::path path_;
  GDALDatasetUniquePtr dataset_;
  OGRLayer* layer_;
};

constexpr double kHorizonAmplitude = 40.0;
double horizon_base(std::size_t horizon) {
  return -150.0 - 250.0 * static_cast<double>(horizon);
}
double horizon_phase(std::size_t profile, std::size_t horizon) {
  return static_cast<double>(profile + horizon);
}

// A section line across the profile: distance along the position line, elevation below 0.
std::vector<Vertex> section_line(std::size_t vertices, double base, double amplitude, double phase,
                                 double start_share, double end_share) {
  const double length = position_line_length();
  const double start = start_share * length;
  const double end = end_share * length;
  std::vector<Vertex> line;
  line.reserve(vertices);
  for (std::size_t i = 0; i < vertices; ++i) {
    const double t = vertices == 1 ? 0.0 : static_cast<double>(i) / (vertices - 1);
    const double distance = start + t * (end - start);
    line.push_back({distance, base + amplitude * std::sin(phase + 6.0 * t)});
  }
  return line;
}

std::expected<void, std::string> write_profile(const fs::path& folder, std::size_t index,
                                               const SampleFolderOptions& options,
                                               const OGRSpatialReference& srs,
                                               SampleProfile& profile) {
  const double north = 2000.0 * static_cast<double>(index);
  const std::size_t n = std::max<std::size_t>(options.vertices_per_line, 2);

  auto location = LineFile::create(folder / ("L_" + profile.name + ".shp"), &srs,
                                   {{"NAME", FieldType::Text},
                                    {"VEX", FieldType::Real},
                                    {"AUTHOR", FieldType::Text},
                                    {"YEAR", FieldType::Integer}});
  if (!location) return std::unexpected(location.error());
  std::vector<Vertex> position(kPositionLine.begin(), kPositionLine.end());
  for (auto& vertex : position) vertex.y += north;
  if (auto added = location->add(position, {{"NAME", profile.name},
                                            {"VEX", profile.exaggeration},
                                            {"AUTHOR", std::string("Kel Quenby demo")},
                                            {"YEAR", 2020 + static_cast<int>(index % 5)}});
      !added) {
    return added;
  }
  if (auto closed = location->close(); !closed) return closed;

  if (options.horizons_per_profile > 0) {
    auto horizons = LineFile::create(folder / ("H_" + profile.name + ".shp"), nullptr,
                                     {{"UNIT", FieldType::Text}, {"AGE", FieldType::Real}});
    if (!horizons) return std::unexpected(horizons.error());
    for (std::size_t h = 0; h < options.horizons_per_profile; ++h) {
      const auto line =
          section_line(n, horizon_base(h), kHorizonAmplitude, horizon_phase(index, h), 0.0, 0.98);
      if (auto added = horizons->add(line, {{"UNIT", fmt::format("Unit {}", h + 1)},
                                            {"AGE", 5.0 + 20.0 * static_cast<double>(h)}});
          !added) {
        return added;
      }
      ++profile.horizon_lines;
    }
    if (auto closed = horizons->close(); !closed) return closed;
  }
  if (options.faults) {
    auto faults = LineFile::create(folder / ("F_" + profile.name + ".shp"), nullptr,
                                   {{"FNAME", FieldType::Text}});
    if (!faults) return std::unexpected(faults.error());
    // A steep line from near the surface down through the horizons.
    const double at = 0.3 + 0.1 * static_cast<double>(index % 4);
    const auto line = section_line(std::min<std::size_t>(n, 8), -1200.0, 0.0, 0.0, at, at + 0.05);
    std::vector<Vertex> fault = line;
    for (std::size_t i = 0; i < fault.size(); ++i) {
      fault[i].y = -50.0 - 1100.0 * static_cast<double>(i) / (fault.size() - 1);
    }
    if (auto added = faults->add(fault, {{"FNAME", fmt::format("Fault {}", index + 1)}}); !added) {
      return added;
    }
    ++profile.fault_lines;
    if (auto closed = faults->close(); !closed) return closed;
  }
  if (options.misc) {
    auto misc = LineFile::create(folder / ("M_" + profile.name + ".shp"), nullptr,
                                 {{"NOTE", FieldType::Text}});
    if (!misc) return std::unexpected(misc.error());
    const auto line = section_line(n, -20.0, 5.0, 0.0, 0.1, 0.9);
    if (auto added = misc->add(line, {{"NOTE", std::string("Groundwater table")}}); !added) {
      return added;
    }
    ++profile.misc_lines;
    if (auto closed = misc->close(); !closed) return closed;
  }
  return {};
}

}  // namespace

double sample_position_line_length() {
  return position_line_length();
}

double sample_horizon_start_depth(const SampleProfile& profile, std::size_t horizon) {
  return horizon_base(horizon) +
         kHorizonAmplitude * std::sin(horizon_phase(profile.index, horizon));
}

std::expected<std::vector<SampleProfile>, std::string> write_sample_profiles(
    const fs::path& folder, const SampleFolderOptions& options) {
  // Set up as the readers set GDAL up, which leaves GDAL no local file but this thread's own
  // writing.
  kel_parsers::confinement::register_gdal_drivers();
  const kel_parsers::confinement::LocalFileAccess own_files;
  std::error_code made;
  fs::create_directories(folder, made);
  if (made) return std::unexpected(fmt::format("{}: {}", folder.string(), made.message()));

  OGRSpatialReference srs;
  if (srs.importFromEPSG(25832) != OGRERR_NONE) {
    return std::unexpected(gdal_failure(folder, "cannot make the reference system EPSG:25832"));
  }
  std::vector<SampleProfile> profiles;
  for (std::size_t index = 0; index < options.profiles; ++index) {
    SampleProfile profile{.index = index,
                          .name = profile_name(index),
                          .exaggeration = 1.0 + static_cast<double>(index % 4)};
    if (auto written = write_profile(folder, index, options, srs, profile); !written) {
      return std::unexpected(written.error());
    }
    profiles.push_back(std::move(profile));
  }
  return profiles;
}

}  // namespace quenby::samples
