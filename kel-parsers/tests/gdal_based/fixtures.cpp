// Fixture writing through OGR. Fixtures are made by the tests that need them, never stored.
#include "fixtures.hpp"

#include <gdal.h>
#include <ogr_srs_api.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "kel_helper/overloaded.hpp"
#include "kel_parsers/gdal_based/handles.hpp"

namespace kel_parsers::gdal_based::testing {

namespace {
[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "fixture: %s: %s\n", what.c_str(), CPLGetLastErrorMsg());
  std::abort();
}

using kel_helper::Overloaded;

void set_value(OGRFeatureH feature, int index, const Value& value) {
  std::visit(Overloaded{
                 [&](const Null&) { OGR_F_SetFieldNull(feature, index); },
                 [&](int v) { OGR_F_SetFieldInteger(feature, index, v); },
                 [&](std::int64_t v) { OGR_F_SetFieldInteger64(feature, index, v); },
                 [&](double v) { OGR_F_SetFieldDouble(feature, index, v); },
                 [&](const std::string& v) { OGR_F_SetFieldString(feature, index, v.c_str()); },
                 [&](const Date& v) {
                   OGR_F_SetFieldDateTime(feature, index, v.year, v.month, v.day, v.hour, v.minute,
                                          v.second, v.tz_flag);
                 },
                 [&](const std::vector<int>& v) {
                   OGR_F_SetFieldIntegerList(feature, index, static_cast<int>(v.size()), v.data());
                 },
                 [&](const std::vector<double>& v) {
                   OGR_F_SetFieldDoubleList(feature, index, static_cast<int>(v.size()), v.data());
                 },
                 [&](const std::vector<std::string>& v) {
                   std::vector<const char*> texts;
                   for (const std::string& s : v) texts.push_back(s.c_str());
                   texts.push_back(nullptr);
                   OGR_F_SetFieldStringList(feature, index, const_cast<char**>(texts.data()));
                 },
                 [&](const std::vector<std::byte>& v) {
                   OGR_F_SetFieldBinary(feature, index, static_cast<int>(v.size()),
                                        reinterpret_cast<const void*>(v.data()));
                 },
             },
             value);
}
}  // namespace

Dataset create_vector_dataset(const std::filesystem::path& path, const std::string& driver_name,
                              const std::vector<Layer>& layers);

TempFolder::TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kq-gdal-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) fail("mkdtemp");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

Dataset create_vector_dataset(const std::filesystem::path& path, const std::string& driver_name,
                              const std::vector<Layer>& layers) {
  confinement::register_gdal_drivers();
  GDALDriverH driver = GDALGetDriverByName(driver_name.c_str());
  if (driver == nullptr) fail("driver " + driver_name);
  if (driver_name != "Memory" && std::filesystem::exists(path)) {
    GDALDeleteDataset(driver, path.c_str());
  }
  Dataset dataset(GDALCreate(driver, path.c_str(), 0, 0, 0, GDT_Unknown, nullptr));
  if (!dataset) fail("create " + path.string());
  for (const Layer& wanted : layers) {
    SpatialRef srs;
    if (wanted.epsg) {
      srs.reset(OSRNewSpatialReference(nullptr));
      OSRSetAxisMappingStrategy(srs.get(), OAMS_TRADITIONAL_GIS_ORDER);
      if (OSRImportFromEPSG(srs.get(), *wanted.epsg) != OGRERR_NONE) fail("EPSG");
    }
    OGRLayerH layer = GDALDatasetCreateLayer(dataset.get(), wanted.name.c_str(), srs.get(),
                                             wanted.geometry_type, nullptr);
    if (layer == nullptr) fail("layer " + wanted.name);
    for (const Field& field : wanted.fields) {
      OGRFieldDefnH definition = OGR_Fld_Create(field.name.c_str(), field.type);
      const OGRErr created = OGR_L_CreateField(layer, definition, TRUE);
      OGR_Fld_Destroy(definition);
      if (created != OGRERR_NONE) fail("field " + field.name);
    }
    // A layer's features in one transaction where the driver has them: a GeoPackage would
    // otherwise commit each feature on its own, and a file of 10^6 features take minutes.
    const bool in_transaction = GDALDatasetStartTransaction(dataset.get(), FALSE) == OGRERR_NONE;
    for (const FeatureRow& row : wanted.rows) {
      Feature feature(OGR_F_Create(OGR_L_GetLayerDefn(layer)));
      if (!row.wkt.empty()) {
        OGRGeometryH geometry = nullptr;
        char* text = const_cast<char*>(row.wkt.c_str());
        if (OGR_G_CreateFromWkt(&text, srs.get(), &geometry) != OGRERR_NONE) fail("wkt " + row.wkt);
        OGR_F_SetGeometryDirectly(feature.get(), geometry);
      }
      for (std::size_t i = 0; i < row.values.size(); ++i) {
        set_value(feature.get(), static_cast<int>(i), row.values[i]);
      }
      if (OGR_L_CreateFeature(layer, feature.get()) != OGRERR_NONE) fail("feature");
    }
    if (in_transaction && GDALDatasetCommitTransaction(dataset.get()) != OGRERR_NONE) {
      fail("commit " + wanted.name);
    }
  }
  return dataset;
}

Layer two_wells(int lanes) {
  return {"wells",
          wkbPoint,
          25832,
          {{"lanes", OFTInteger}},
          {{"POINT (1 2)", {lanes}}, {"POINT (3 4)", {lanes + 1}}}};
}

Layer two_lines_and(const std::string& third) {
  return {"lines",
          wkbUnknown,
          std::nullopt,
          {{"name", OFTString}},
          {{"LINESTRING (0 0,1 1)", {std::string("L1")}},
           {"LINESTRING (2 2,3 3)", {std::string("L2")}},
           {third, {std::string("L3")}}}};
}

void write_vector_file(const std::filesystem::path& path, const std::string& driver,
                       const std::vector<Layer>& layers) {
  const confinement::LocalFileAccess local_files;
  create_vector_dataset(path, driver, layers);
}

Dataset memory_dataset(const std::vector<Layer>& layers) {
  return create_vector_dataset("memory", "Memory", layers);
}

void write_raster(const std::filesystem::path& path, const std::string& driver_name) {
  confinement::register_gdal_drivers();
  const confinement::LocalFileAccess local_files;
  GDALDriverH driver = GDALGetDriverByName(driver_name.c_str());
  if (driver == nullptr) fail("driver " + driver_name);
  std::filesystem::remove(path);
  Dataset raster(GDALCreate(driver, path.c_str(), 1, 1, 1, GDT_Byte, nullptr));
  if (!raster) fail("create " + path.string());
  // A GeoPackage keeps a raster only once it is placed.
  std::array<double, 6> placement = {0, 1, 0, 0, 0, -1};
  if (GDALSetGeoTransform(raster.get(), placement.data()) != CE_None) fail("place raster");
}

void write_shapefile(const std::filesystem::path& path, const Layer& layer) {
  write_vector_file(path, "ESRI Shapefile", {layer});
}

void delete_shapefile_records(const std::filesystem::path& path, const std::vector<int>& fids) {
  confinement::register_gdal_drivers();
  const confinement::LocalFileAccess local_files;
  // Without AUTO_REPACK=NO, GDAL would compact the file on closing and renumber the records.
  const char* const options[] = {"AUTO_REPACK=NO", nullptr};
  const char* const shapefile[] = {"ESRI Shapefile", nullptr};
  Dataset dataset(
      GDALOpenEx(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, shapefile, options, nullptr));
  if (!dataset) fail("open for update " + path.string());
  OGRLayerH layer = GDALDatasetGetLayer(dataset.get(), 0);
  for (const int fid : fids) {
    if (OGR_L_DeleteFeature(layer, fid) != OGRERR_NONE) fail("delete");
  }
}

void set_dbf_record_count(const std::filesystem::path& dbf, std::uint32_t count) {
  write_little_endian(dbf, 4, count, 4);
}

void write_little_endian(const std::filesystem::path& path, std::uint64_t offset,
                         std::uint32_t value, std::size_t width) {
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(static_cast<std::streamoff>(offset));
  for (std::size_t i = 0; i < width; ++i) file.put(static_cast<char>((value >> (8 * i)) & 0xff));
  if (!file) fail("patch " + path.string());
}

DbfLayout read_dbf_layout(const std::filesystem::path& dbf) {
  std::array<unsigned char, 12> fixed{};
  std::ifstream(dbf, std::ios::binary).read(reinterpret_cast<char*>(fixed.data()), fixed.size());
  const auto number = [&](std::size_t at, std::size_t width) {
    std::uint32_t value = 0;
    for (std::size_t i = width; i-- > 0;) value = (value << 8) | fixed[at + i];
    return value;
  };
  return {number(4, 4), number(8, 2), number(10, 2),
          static_cast<std::uint64_t>(std::filesystem::file_size(dbf))};
}

void splice_file(const std::filesystem::path& path, std::uint64_t offset, std::uint64_t erased,
                 const std::string& inserted) {
  std::string bytes(std::filesystem::file_size(path), '\0');
  std::ifstream(path, std::ios::binary)
      .read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.replace(offset, erased, inserted);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) fail("rewrite " + path.string());
}

std::vector<DbfDamage> dbf_damages() {
  using Path = std::filesystem::path;
  const auto name = [](const Path& dbf) { return dbf.filename().string(); };
  // The header length against the terminator, which GDAL writes as the header's last byte.
  const auto header_length = [name](int change) {
    return [name, change](const Path& dbf, const DbfLayout& written) {
      const std::uint32_t claimed = written.header_length + change;
      write_little_endian(dbf, 8, claimed, 2);
      return "the header of its attribute table " + name(dbf) + " claims " +
             std::to_string(claimed) + " bytes, but the terminator after its " +
             std::to_string(written.fields()) + " field descriptors ends it after " +
             std::to_string(written.header_length);
    };
  };
  return {
      {"a header length one byte short of the terminator", header_length(-1)},
      {"a header length one descriptor short of the terminator", header_length(-32)},
      {"a header length one byte past the terminator", header_length(1)},
      {"a header length one descriptor past the terminator", header_length(32)},
      {"no terminator",
       [name](const Path& dbf, const DbfLayout& written) {
         splice_file(dbf, written.header_length - 1, 1, " ");
         return "the field descriptors of its attribute table " + name(dbf) +
                " have no terminator (0x0D)";
       }},
      {"a record length one byte longer than the fields",
       [name](const Path& dbf, const DbfLayout& written) {
         write_little_endian(dbf, 10, written.record_length + 1, 2);
         return "the fields of its attribute table " + name(dbf) + " need " +
                std::to_string(written.record_length) +
                " bytes a record, fewer than its header's " +
                std::to_string(written.record_length + 1);
       }},
      {"a last record cut short",
       [name](const Path& dbf, const DbfLayout& written) {
         const std::uint64_t records =
             written.header_length + std::uint64_t{written.records} * written.record_length;
         std::filesystem::resize_file(dbf, records - 1);
         return "its attribute table " + name(dbf) + " holds " + std::to_string(records - 1) +
                " bytes, fewer than its header and its " + std::to_string(written.records) +
                " records of " + std::to_string(written.record_length) + " bytes take (" +
                std::to_string(records) + ")";
       }},
      {"a dBASE 7 table",
       [name](const Path& dbf, const DbfLayout&) {
         splice_file(dbf, 0, 1, "\x04");
         return "its attribute table " + name(dbf) +
                " is a dBASE 7 table, whose field descriptors GDAL cannot read";
       }},
  };
}

std::vector<std::string> view_as_only_layer(const std::string& view, const std::string& select) {
  return {
      "CREATE VIEW " + view + " AS " + select,
      "INSERT INTO gpkg_contents (table_name, data_type, identifier, srs_id) SELECT '" + view +
          "', data_type, '" + view + "', srs_id FROM gpkg_contents WHERE table_name = 'wells'",
      "INSERT INTO gpkg_geometry_columns SELECT '" + view +
          "', column_name, geometry_type_name, srs_id, z, m FROM gpkg_geometry_columns WHERE "
          "table_name = 'wells'",
      "DELETE FROM gpkg_geometry_columns WHERE table_name = 'wells'",
      "DELETE FROM gpkg_extensions WHERE table_name = 'wells'",
      "DELETE FROM gpkg_contents WHERE table_name = 'wells'",
  };
}

Layer one_well() {
  return {"wells", wkbPoint, 25832, {{"name", OFTString}}, {{"POINT (1 2)", {std::string("W1")}}}};
}

void run_geopackage_sql(const std::filesystem::path& path, const std::vector<std::string>& sql) {
  confinement::register_gdal_drivers();
  const confinement::LocalFileAccess local_files;
  const char* const geopackage[] = {"GPKG", nullptr};
  Dataset dataset(
      GDALOpenEx(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, geopackage, nullptr, nullptr));
  if (!dataset) fail("open for update " + path.string());
  for (const std::string& statement : sql) {
    CPLErrorReset();
    OGRLayerH result = GDALDatasetExecuteSQL(dataset.get(), statement.c_str(), nullptr, nullptr);
    if (result != nullptr) GDALDatasetReleaseResultSet(dataset.get(), result);
    if (CPLGetLastErrorType() >= CE_Failure) fail(statement);
  }
}

}  // namespace kel_parsers::gdal_based::testing
