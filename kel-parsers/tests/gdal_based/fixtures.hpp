// Vector files written through GDAL/OGR for the reader tests, in a private temporary folder.
#pragma once

#include <ogr_api.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "kel_parsers/confinement/library_switches.hpp"
#include "kel_parsers/confinement/local_file_system.hpp"
#include "kel_parsers/gdal_based/handles.hpp"

namespace kel_parsers::gdal_based::testing {

// A folder under the system's temporary directory, removed with its contents at the end.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

struct Date {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  int tz_flag = 0;
};
struct Null {};

// A value to set; Null leaves the field null.
using Value = std::variant<Null, int, std::int64_t, double, std::string, Date, std::vector<int>,
                           std::vector<double>, std::vector<std::string>, std::vector<std::byte>>;

struct Field {
  std::string name;
  OGRFieldType type = OFTString;
};

struct FeatureRow {
  // Well-known text; empty for a feature without geometry.
  std::string wkt;
  // Values by field position; missing trailing values stay unset.
  std::vector<Value> values;
};

struct Layer {
  std::string name = "layer";
  OGRwkbGeometryType geometry_type = wkbUnknown;
  // EPSG code of the layer's spatial reference; none writes no reference (no .prj).
  std::optional<int> epsg;
  std::vector<Field> fields;
  std::vector<FeatureRow> rows;
};

// The layer "wells" (points, EPSG 25832) of two wells whose integer field "lanes" holds `lanes`
// and `lanes + 1`.
Layer two_wells(int lanes = 1);

// The layer "lines" without a reference system of three features, whose field "name" holds L1, L2
// and L3: two line strings, then the geometry `third` (well-known text).
Layer two_lines_and(const std::string& third);

// Writes the layers with the named driver ("ESRI Shapefile", "GPKG", "Memory"); aborts the test
// program when GDAL refuses, since no test can run on a fixture that was not written.
void write_vector_file(const std::filesystem::path& path, const std::string& driver,
                       const std::vector<Layer>& layers);

// The layers in an in-memory dataset, for field types no file format keeps (lists, binary).
Dataset memory_dataset(const std::vector<Layer>& layers);

// A one-pixel raster written with the named driver ("GTiff", "GPKG"): a file GDAL opens as a
// dataset without any vector layer.
void write_raster(const std::filesystem::path& path, const std::string& driver = "GTiff");

// A one-layer shapefile.
void write_shapefile(const std::filesystem::path& path, const Layer& layer);

// Marks records of a shapefile as deleted (by feature id), as desktop GIS do.
void delete_shapefile_records(const std::filesystem::path& path, const std::vector<int>& fids);

// Writes `count` into the record count of the .dbf header at `dbf` (bytes 4 to 7, little-endian),
// as a tool that rewrote the table and not the header leaves it.
void set_dbf_record_count(const std::filesystem::path& dbf, std::uint32_t count);

// Writes `value` as `width` little-endian bytes at `offset` of the file at `path`.
void write_little_endian(const std::filesystem::path& path, std::uint64_t offset,
                         std::uint32_t value, std::size_t width);

// What the header of a .dbf says, read as the format lays it out.
struct DbfLayout {
  std::uint32_t records = 0;
  std::uint32_t header_length = 0;
  std::uint32_t record_length = 0;
  std::uint64_t file_length = 0;

  // The field descriptors of a header that ends right after their terminator, as GDAL writes it.
  [[nodiscard]] std::uint32_t fields() const { return (header_length - 33) / 32; }
};
[[nodiscard]] DbfLayout read_dbf_layout(const std::filesystem::path& dbf);

// Replaces `erased` bytes at `offset` of the file at `path` with `inserted`.
void splice_file(const std::filesystem::path& path, std::uint64_t offset, std::uint64_t erased,
                 const std::string& inserted);

// A way a .dbf's header can contradict itself or its file, each of which GDAL would read without
// a word, with values shifted, a field dropped or records lost. `damage` patches the sound table
// at `dbf`, whose header said `written`, and gives the detail of its refusal.
struct DbfDamage {
  std::string label;
  std::function<std::string(const std::filesystem::path& dbf, const DbfLayout& written)> damage;
};
[[nodiscard]] std::vector<DbfDamage> dbf_damages();

// The statements that make the view `view` (defined by `select`) a GeoPackage's one feature table
// in place of the table "wells" it reads from: the view in the package's contents and geometry
// columns, the table no longer a layer.
[[nodiscard]] std::vector<std::string> view_as_only_layer(const std::string& view,
                                                          const std::string& select);

// The layer "wells" of one point well, W1 at (1, 2), in EPSG 25832, with its name in the field
// "name".
[[nodiscard]] Layer one_well();

// Runs SQL statements on the GeoPackage at `path`, opened for update through GDAL's GeoPackage
// driver (with SpatiaLite, as GDAL loads it by default).
void run_geopackage_sql(const std::filesystem::path& path, const std::vector<std::string>& sql);

}  // namespace kel_parsers::gdal_based::testing
