// Files whose content names other files or URLs: an OGR VRT under a shapefile's or a
// GeoPackage's name, a GeoPackage whose tables are SpatiaLite views of outside files, and GDAL's
// network paths. The readers open files with the self-contained vector drivers alone, a
// GeoPackage without SpatiaLite, and GDAL's network file systems are off, so none of them opens
// a file outside the folder (watched with inotify) or connects anywhere (a local port that must
// see no connection).
#include <cpl_vsi.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <thread>

#include "fixtures.hpp"
#include "kel_parsers/gdal_based/geopackage.hpp"
#include "kel_parsers/gdal_based/merge_shapefile_parser.hpp"
#include "kel_parsers/gdal_based/profiles.hpp"
#include "kel_parsers/gdal_based/shapefile.hpp"
#include "kel_parsers/gdal_based/shapefile_collection.hpp"
#include "kel_parsers/gdal_based/thread_config.hpp"
#include "outside_access.hpp"
#include "reader_support.hpp"

namespace kel_parsers::gdal_based {
namespace {

namespace fs = std::filesystem;
using testing::Layer;

Layer named_well() {
  return {"wells", wkbPoint, 25832, {{"name", OFTString}}, {{"POINT (1 2)", {std::string("W1")}}}};
}

std::string vrt_naming(const std::string& source) {
  return "<OGRVRTDataSource><OGRVRTLayer name=\"wells\"><SrcDataSource>" + source +
         "</SrcDataSource></OGRVRTLayer></OGRVRTDataSource>\n";
}

// A folder to import from, and beside it the files a hostile file would reach: a shapefile and
// the user's stored credentials.
class ContentNamedFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(folder());
    fs::create_directory(elsewhere());
    testing::write_shapefile(elsewhere() / "wells.shp", named_well());
    std::ofstream(elsewhere() / "credentials.toml") << "user,password\nsomeone,sentinel-secret\n";
    testing::write_shapefile(folder() / "P_location.shp",
                             {"location",
                              wkbLineString,
                              25832,
                              {{"name", OFTString}},
                              {{"LINESTRING (0 0,600 0)", {std::string("P")}}}});
  }
  fs::path folder() const { return root_ / "survey"; }
  fs::path elsewhere() const { return root_ / "elsewhere"; }

  testing::TempFolder root_;
};

struct ReaderCall {
  std::string label;
  // The extension of the file the reader is given.
  std::string extension;
  // The reader's error for the file in the folder, or what it did instead.
  std::function<std::string(const fs::path& folder, const std::string& file)> error;
};

template <typename Listing>
ReaderCall listing_call(std::string label, std::string extension, Listing listing) {
  return {std::move(label), std::move(extension),
          [listing](const fs::path& folder, const std::string& file) {
            auto listed =
                listing(folder, file, new_gdal_header_options(GdalGeometryKind::PointSet));
            return listed ? std::string("listed") : listed.error().text();
          }};
}

template <typename Import>
ReaderCall import_call(std::string label, std::string extension, Import import,
                       std::optional<ReaderImportOptions> options) {
  return {std::move(label), std::move(extension),
          [import, options](const fs::path& folder, const std::string& file) {
            const testing::ImportRun run = testing::run_import(import, folder, file, options);
            return run.collection ? "collection opened: " + run.error() : run.error();
          }};
}

std::vector<ReaderCall> reader_calls() {
  return {
      listing_call("shapefile header", ".shp", shapefile::parse_header),
      import_call("shapefile import", ".shp", shapefile::import_shapefile, std::nullopt),
      listing_call("shapefile collection header", ".shp", shapefile_collection::parse_header),
      import_call("shapefile collection import", ".shp",
                  shapefile_collection::import_shapefile_collection,
                  testing::options_of_kind(GdalGeometryKind::PointSet)),
      listing_call("merged shapefile header", ".shp",
                   merge_shapefile_parser::parse_merged_shapefile_header),
      import_call("merged shapefile import", ".shp",
                  merge_shapefile_parser::import_merged_shapefile, testing::options_named("cloud")),
      import_call("profile location file", ".shp", profiles::import_profiles,
                  testing::options_named("P")),
      {"profile line file", ".shp",
       [](const fs::path& folder, const std::string& file) {
         ReaderImportOptions options = testing::options_named("P");
         options.line_files.push_back({"Horizon", (folder / file).string()});
         const testing::ImportRun run =
             testing::run_import(profiles::import_profiles, folder, "P_location.shp", options);
         return run.error();
       }},
      listing_call("GeoPackage header", ".gpkg", geopackage::parse_geopackage_header),
      import_call("GeoPackage import", ".gpkg", geopackage::import_geopackage, std::nullopt),
  };
}

TEST_F(ContentNamedFiles, AVrtUnderAFormatsNameIsRefusedNamingItsDriverAndOpensNothing) {
  confinement::testing::Listener listener;
  const struct {
    std::string label;
    std::string source;
  } sources[] = {
      {"a shapefile outside the folder", (elsewhere() / "wells.shp").string()},
      {"a CSV view of the credentials", "CSV:" + (elsewhere() / "credentials.toml").string()},
      {"a URL", "/vsicurl/" + listener.url("wells.shp")},
  };
  for (const auto& source : sources) {
    for (const ReaderCall& call : reader_calls()) {
      SCOPED_TRACE(source.label + ", " + call.label);
      const std::string file = "hostile" + call.extension;
      std::ofstream(folder() / file) << vrt_naming(source.source);
      kel_testing::FolderOpenings openings(elsewhere());
      EXPECT_EQ(call.error(folder(), file),
                testing::unused_driver_refusal(folder() / file, "OGR_VRT"));
      EXPECT_EQ(openings.take(), std::vector<std::string>{});
      EXPECT_FALSE(listener.connected());
    }
  }
}

// Each format's readers open the other self-contained format too, as GDAL reads any vector file;
// what they then find in it is their own matter.
TEST_F(ContentNamedFiles, EachFormatsReadersOpenTheOtherSelfContainedFormat) {
  testing::write_vector_file(folder() / "sites.gpkg", "GPKG", {named_well()});
  testing::write_shapefile(folder() / "wells.shp", named_well());
  for (const ReaderCall& call : reader_calls()) {
    SCOPED_TRACE(call.label);
    const std::string other = call.extension == ".shp" ? "sites.gpkg" : "wells.shp";
    EXPECT_FALSE(call.error(folder(), other).starts_with("GDAL method 'GDALOpenEx'"));
  }
}

// GDAL loads SpatiaLite into a GeoPackage's database unless told not to, and SpatiaLite's virtual
// tables read the files their stored definitions name when a table is first looked at.
TEST_F(ContentNamedFiles, AGeoPackagesVirtualTablesReadNoFileOutsideTheFolder) {
  const fs::path package = folder() / "sites.gpkg";
  testing::write_vector_file(package, "GPKG", {named_well()});
  testing::run_geopackage_sql(
      package,
      {"CREATE VIRTUAL TABLE stolen USING VirtualText('" +
           (elsewhere() / "credentials.toml").string() + "', 'UTF-8', 1, POINT, NONE, ',')",
       "CREATE VIRTUAL TABLE borrowed USING VirtualShape('" + (elsewhere() / "wells").string() +
           "', 'UTF-8', 25832)",
       "INSERT INTO gpkg_contents (table_name, data_type, identifier) VALUES "
       "('stolen', 'attributes', 'stolen'), ('borrowed', 'attributes', 'borrowed')"});
  kel_testing::FolderOpenings openings(elsewhere());
  auto listed = geopackage::parse_geopackage_header(
      folder(), "sites.gpkg", new_gdal_header_options(GdalGeometryKind::PointSet));
  const testing::ImportRun run = testing::run_import(geopackage::import_geopackage, folder(),
                                                     "sites.gpkg", testing::options_named("W1"));
  EXPECT_EQ(openings.take(), std::vector<std::string>{});
  // Without SpatiaLite the tables cannot be read at all, which the listing of every table says,
  // naming what they need.
  ASSERT_FALSE(listed.has_value());
  EXPECT_EQ(listed.error().text(),
            "sites.gpkg's table stolen is not read: it needs the virtual table module VirtualText, "
            "which the import does not provide");
  // A feature found in an ordinary table before any other is looked at imports as before.
  ASSERT_TRUE(run.result.has_value()) << run.error();
  EXPECT_EQ(run.part<kel_geometry::PointSet>(0).points,
            (std::vector<kel_geometry::Point>{{1, 2, 0}}));
}

// A GeoJSON feature with one point, its geometry's own `crs` member being `geometry_crs` (none
// when empty).
std::string geojson_feature(const std::string& geometry_crs) {
  return R"({"type":"Feature","properties":{"name":"W1"},"geometry":{"type":"Point",)" +
         (geometry_crs.empty() ? "" : R"("crs":)" + geometry_crs + ",") +
         R"("coordinates":[1,2]}})";
}

// A feature collection of that one feature, with the collection's `crs` member `crs` and the
// geometry's `geometry_crs` (each none when empty).
std::string feature_collection(const std::string& crs, const std::string& geometry_crs = "") {
  return R"({"type":"FeatureCollection",)" + (crs.empty() ? "" : R"("crs":)" + crs + ",") +
         R"("features":[)" + geojson_feature(geometry_crs) + "]}";
}

std::string crs_link(const std::string& address, const std::string& type) {
  return R"({"type":"link","properties":{"href":")" + address + "\"" +
         (type.empty() ? "" : R"(,"type":")" + type + "\"") + "}}";
}

std::string crs_name(const std::string& name) {
  return R"({"type":"name","properties":{"name":")" + name + R"("}})";
}

// A GeoJSON text sequence: each feature after a record separator, which tells GDAL the format
// whatever the file's name.
std::string feature_sequence(const std::string& first_geometry_crs) {
  return '\x1e' + geojson_feature(first_geometry_crs) + "\n\x1e" + geojson_feature("") + "\n";
}

// GDAL's GeoJSON drivers fetch a `crs` that links to a definition through GDAL's HTTP entry, and
// read one given by name with PROJ: neither reaches the address, and the file is refused naming
// it, by each reader, its header inspection and its import.
TEST_F(ContentNamedFiles, AReferenceSystemLinkFetchesNothingAndIsRefusedNamingIt) {
  // Bounds the wait on a listener, which never answers, should a connection be made.
  const ThreadConfigOption timeout("GDAL_HTTP_TIMEOUT", "5");
  const confinement::testing::Listener listener;
  const std::string http = listener.url("x.proj4");
  const std::string https = "https://127.0.0.1:" + std::to_string(listener.port()) + "/x.proj4";
  const struct {
    std::string label;
    std::string content;
    std::string address;
  } files[] = {
      {"a PROJ.4 link", feature_collection(crs_link(http, "proj4")), http},
      {"a link without a type", feature_collection(crs_link(http, "")), http},
      {"a TLS link", feature_collection(crs_link(https, "proj4")), https},
      {"a geometry's own link", feature_collection("", crs_link(http, "proj4")), http},
      {"a sequence's geometry link", feature_sequence(crs_link(http, "proj4")), http},
  };
  for (const auto& file : files) {
    for (const ReaderCall& call : reader_calls()) {
      SCOPED_TRACE(file.label + ", " + call.label);
      const std::string name = "linked" + call.extension;
      std::ofstream(folder() / name) << file.content;
      EXPECT_EQ(call.error(folder(), name), "the `crs` of " + name + " names the address " +
                                                file.address + ", which is not fetched");
      EXPECT_FALSE(listener.connected());
    }
  }
}

// A reference system given by name is read by PROJ, and a PROJ string names init files and grids
// by any path, or by a name PROJ looks for in its data and then in the current folder; GDAL looks
// a name that is a path up itself. None of those files outside PROJ's data is opened or looked up,
// and each is refused by name; a plain name that PROJ's data lacks is a missing grid, as PROJ
// would find it without the file, and is not looked for in the current folder (here the folder
// outside).
TEST_F(ContentNamedFiles, AReferenceSystemNamingAFileOutsideProjsDataReadsNothing) {
  const std::string outside = elsewhere().string();
  std::ofstream(elsewhere() / "init") << "<wells> +proj=longlat +datum=WGS84 <>\n";
  std::ofstream(elsewhere() / "grid.gsb") << "not a grid\n";
  const struct {
    std::string name;
    // The name refused, or none.
    std::optional<std::string> refused;
  } names[] = {
      {"+init=" + outside + "/init:wells", outside + "/init"},
      {"+proj=pipeline +step +init=" + outside + "/init:wells", outside + "/init"},
      {"+proj=longlat +datum=WGS84 +nadgrids=" + outside + "/grid.gsb", outside + "/grid.gsb"},
      {"+proj=longlat +datum=WGS84 +nadgrids=./grid.gsb", "./grid.gsb"},
      {"+proj=longlat +datum=WGS84 +nadgrids=sub/../grid.gsb", "sub/../grid.gsb"},
      {"+proj=longlat +datum=WGS84 +geoidgrids=" + outside + "/grid.gsb", std::nullopt},
      {outside + "/grid.gsb", outside + "/grid.gsb"},
      {"file://" + outside + "/grid.gsb", "file://" + outside + "/grid.gsb"},
      {"+proj=longlat +datum=WGS84 +nadgrids=@grid.gsb", std::nullopt},
  };
  const confinement::testing::CurrentFolder in_outside(elsewhere());
  for (const auto& name : names) {
    for (const ReaderCall& call : reader_calls()) {
      SCOPED_TRACE(name.name + ", " + call.label);
      const std::string file = "named" + call.extension;
      std::ofstream(folder() / file) << feature_collection(crs_name(name.name));
      kel_testing::FolderOpenings openings(elsewhere());
      confinement::testing::LocalFileCalls calls(elsewhere());
      confinement::testing::LocalFileCalls url_calls("file://" + outside);
      const std::string error = call.error(folder(), file);
      if (name.refused) {
        EXPECT_EQ(error, "the `crs` of " + file + " names the file " + *name.refused +
                             ", which is not read");
      } else {
        EXPECT_FALSE(error.find("which is not read") != std::string::npos) << error;
      }
      EXPECT_EQ(openings.take(), std::vector<std::string>{});
      EXPECT_EQ(calls.take(), std::vector<std::string>{});
      EXPECT_EQ(url_calls.take(), std::vector<std::string>{});
    }
  }
}

// GDAL fetches a linked definition from an address only, reads a name with file and network access
// off, and knows only some types of `crs`: what it cannot read it drops without a word, and the
// layer or the geometry gets WGS 84, which the file never named. Each is refused naming it, by
// every reader, while the linked file beside it says UTM 33N and nothing is fetched.
TEST_F(ContentNamedFiles, AReferenceSystemGdalCannotReadIsRefusedNamingItNeverReplaced) {
  std::ofstream(folder() / "crs.prj")
      << R"(PROJCS["WGS_1984_UTM_Zone_33N",GEOGCS["GCS_WGS_1984",DATUM["D_WGS_1984",)"
         R"(SPHEROID["WGS_1984",6378137,298.257223563]],PRIMEM["Greenwich",0],)"
         R"(UNIT["Degree",0.017453292519943295]],PROJECTION["Transverse_Mercator"],)"
         R"(PARAMETER["central_meridian",15],PARAMETER["scale_factor",0.9996],)"
         R"(PARAMETER["false_easting",500000],UNIT["Meter",1]])";
  const std::string outside = (elsewhere() / "crs.prj").string();
  fs::copy_file(folder() / "crs.prj", outside);
  const confinement::testing::Listener listener;
  const std::string address = listener.url("crs.prj");
  const auto names_file = [](const std::string& name) {
    return " names the file " + name + ", which is not read";
  };
  const struct {
    std::string label;
    std::string content;
    std::string refusal;
  } files[] = {
      {"a link beside the file", feature_collection(crs_link("crs.prj", "esriwkt")),
       names_file("crs.prj")},
      {"a link to a path elsewhere", feature_collection(crs_link(outside, "")),
       names_file(outside)},
      {"a link to a file URL", feature_collection(crs_link("file://" + outside, "")),
       names_file("file://" + outside)},
      {"a geometry's own link", feature_collection("", crs_link("crs.prj", "esriwkt")),
       names_file("crs.prj")},
      {"a sequence's geometry link", feature_sequence(crs_link("crs.prj", "")),
       names_file("crs.prj")},
      {"a name that is an address", feature_collection(crs_name(address)),
       " names the address " + address + ", which is not fetched"},
      {"a name GDAL does not know", feature_collection(crs_name("EPSG:999999")),
       " names EPSG:999999, which is no reference system GDAL knows"},
      {"an authority PROJ does not know", feature_collection(crs_name("FOO:1234")),
       " names FOO:1234, which is no reference system PROJ knows"},
      {"a short name GDAL does not read", feature_collection(crs_name("OGC:1.3:CRS83")),
       " names OGC:1.3:CRS83, which is no reference system GDAL knows"},
      {"a code GDAL does not know",
       feature_collection(R"({"type":"EPSG","properties":{"code":999999}})"),
       " names EPSG:999999, which is no reference system GDAL knows"},
      {"a type GDAL does not read", feature_collection(R"({"type":"proj4","properties":{}})"),
       " gives no reference system GDAL reads"},
      {"a name without its name", feature_collection(R"({"type":"name"})"),
       " gives no reference system GDAL reads"},
      // GDAL finds each member by its name in any letter case, the first of two such.
      {"a name given twice in two letter cases",
       feature_collection(
           R"({"type":"name","properties":{"name":"EPSG:999999","NAME":"EPSG:3857"}})"),
       " names EPSG:999999, which is no reference system GDAL knows"},
      {"a link in capitals",
       R"({"type":"FeatureCollection","CRS":{"TYPE":"link","PROPERTIES":{"HREF":"crs.prj"}},)"
       R"("features":[)" +
           geojson_feature("") + "]}",
       names_file("crs.prj")},
      {"a geometry's link in capitals",
       R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{},)"
       R"("Geometry":{"type":"Point","Crs":)" +
           crs_link("crs.prj", "") + R"(,"coordinates":[1,2]}}]})",
       names_file("crs.prj")},
  };
  for (const auto& file : files) {
    for (const ReaderCall& call : reader_calls()) {
      SCOPED_TRACE(file.label + ", " + call.label);
      const std::string name = "linked" + call.extension;
      std::ofstream(folder() / name) << file.content;
      kel_testing::FolderOpenings openings(elsewhere());
      EXPECT_EQ(call.error(folder(), name), "the `crs` of " + name + file.refusal);
      EXPECT_EQ(openings.take(), std::vector<std::string>{});
      EXPECT_FALSE(listener.connected());
    }
  }
}

// The names and codes GDAL reads give their reference system, in the header and the import alike;
// a file without `crs`, or with a null one, is in WGS 84 by the format's own definition.
TEST_F(ContentNamedFiles, AReferenceSystemGdalReadsIsKept) {
  const struct {
    std::string crs;
    std::int32_t epsg;
  } files[] = {
      {crs_name("urn:ogc:def:crs:EPSG::32633"), 32633},
      {crs_name("EPSG:3857"), 3857},
      {crs_name("urn:ogc:def:crs:OGC:1.3:CRS84"), 4326},
      {crs_name("OGC:1.3:CRS84"), 4326},
      {crs_name("http://www.opengis.net/def/crs/EPSG/0/32633"), 32633},
      {R"({"type":"EPSG","properties":{"code":32633}})", 32633},
      {R"({"type":"OGC","properties":{"urn":"urn:ogc:def:crs:EPSG::32633"}})", 32633},
      {"null", 4326},
      {"", 4326},
  };
  for (const auto& file : files) {
    SCOPED_TRACE(file.crs);
    std::ofstream(folder() / "named.geojson") << feature_collection(file.crs);
    const auto listed = geopackage::parse_geopackage_header(
        folder(), "named.geojson", new_gdal_header_options(GdalGeometryKind::PointSet));
    ASSERT_TRUE(listed.has_value()) << listed.error().text();
    ASSERT_EQ(listed->size(), 1U);
    ASSERT_TRUE(listed->front().srs.has_value());
    EXPECT_EQ(listed->front().srs->epsg, file.epsg);
    const testing::ImportRun run =
        testing::run_import(shapefile::import_shapefile, folder(), "named.geojson", std::nullopt);
    EXPECT_TRUE(run.result.has_value()) << run.error();
  }
}

// A file whose reference system names an optional grid (with "@") outside PROJ's data where its
// format keeps its reference system, and who the refusal says names it.
struct GriddedFile {
  std::string label;
  std::string file;
  std::string naming;
};

// WGS 84 bound to itself through the NTv2 grid `grid`, in WKT 2, as a GeoPackage SRS row may
// define it.
std::string bound_by_grid(const std::string& grid) {
  const std::string wgs84_datum =
      R"(DATUM["World Geodetic System 1984",ELLIPSOID["WGS 84",6378137,298.257223563]],)"
      R"(PRIMEM["Greenwich",0],CS[ellipsoidal,2],)";
  return R"(BOUNDCRS[SOURCECRS[GEOGCRS["unknown",)" + wgs84_datum +
         R"(AXIS["longitude",east],AXIS["latitude",north],ANGLEUNIT["degree",0.0174532925199433]]],)"
         R"(TARGETCRS[GEOGCRS["WGS 84",)" +
         wgs84_datum +
         R"(AXIS["latitude",north],AXIS["longitude",east],ANGLEUNIT["degree",0.0174532925199433],)"
         R"(ID["EPSG",4326]]],ABRIDGEDTRANSFORMATION["unknown to WGS84",METHOD["NTv2"],)"
         R"(PARAMETERFILE["Latitude and longitude difference file","@)" +
         grid + R"("]]])";
}

// A GeoJSON file and a GeoPackage, each naming its own grid in `elsewhere`, written into `folder`.
std::vector<GriddedFile> write_gridded_files(const fs::path& folder, const fs::path& elsewhere) {
  const auto grid = [&](const std::string& name) {
    std::ofstream(elsewhere / name) << "not a grid\n";
    return (elsewhere / name).string();
  };
  std::ofstream(folder / "gridded.geojson")
      << feature_collection(crs_name("+proj=longlat +datum=WGS84 +nadgrids=@" + grid("json.gsb")));
  testing::write_vector_file(folder / "gridded.gpkg", "GPKG", {named_well()});
  testing::run_geopackage_sql(
      folder / "gridded.gpkg",
      {"INSERT INTO gpkg_spatial_ref_sys (srs_name, srs_id, organization, "
       "organization_coordsys_id, definition) VALUES ('gridded', 100000, 'NONE', 100000, '" +
           bound_by_grid(grid("gpkg.gsb")) + "')",
       "UPDATE gpkg_geometry_columns SET srs_id = 100000",
       "UPDATE gpkg_contents SET srs_id = 100000"});
  return {{"a GeoJSON crs", "gridded.geojson",
           "the `crs` of gridded.geojson names the file " + grid("json.gsb")},
          {"a GeoPackage's SRS", "gridded.gpkg",
           "the SRS of table wells in gridded.gpkg names the file " + grid("gpkg.gsb")}};
}

// PROJ remembers, for the whole process, a list of grids it has set up, and sets it up again
// without asking for its files: an optional grid refused once would then be left out without a
// word. The refusal stands at every reading of the file, in header inspection and import, on this
// thread or another, and names where the file names the grid.
TEST_F(ContentNamedFiles, AGridOutsideProjsDataIsRefusedAtEveryReadingNamingWhereItIsNamed) {
  for (const GriddedFile& file : write_gridded_files(folder(), elsewhere())) {
    SCOPED_TRACE(file.label);
    const std::string refusal = file.naming + ", which is not read";
    const auto header = [&] {
      auto listed = shapefile::parse_header(folder(), file.file,
                                            new_gdal_header_options(GdalGeometryKind::PointSet));
      return listed ? std::string("listed") : listed.error().text();
    };
    const auto import = [&] {
      return testing::run_import(shapefile::import_shapefile, folder(), file.file, std::nullopt)
          .error();
    };
    EXPECT_EQ(header(), refusal);
    EXPECT_EQ(import(), refusal);
    EXPECT_EQ(header(), refusal);
    std::string on_another_thread;
    std::thread([&] { on_another_thread = import(); }).join();
    EXPECT_EQ(on_another_thread, refusal);
    const auto listed = geopackage::parse_geopackage_header(
        folder(), file.file, new_gdal_header_options(GdalGeometryKind::PointSet));
    EXPECT_EQ(listed ? std::string("listed") : listed.error().text(), refusal);
  }
}

// GDAL makes a thread's PROJ context when the thread first reads a reference system, and PROJ
// opens a grid named by path before it has looked anything up by name: the readers have GDAL's
// context look its database up first, on every thread.
TEST_F(ContentNamedFiles, AReferenceSystemReadFirstOnANewThreadIsConfinedToo) {
  const std::string grid = (elsewhere() / "grid.gsb").string();
  std::ofstream(grid) << "not a grid\n";
  std::ofstream(folder() / "named.geojson")
      << feature_collection(crs_name("+proj=longlat +datum=WGS84 +nadgrids=" + grid));
  kel_testing::FolderOpenings openings(elsewhere());
  std::string error;
  std::thread([&] {
    error =
        testing::run_import(shapefile::import_shapefile, folder(), "named.geojson", std::nullopt)
            .error();
  }).join();
  EXPECT_EQ(error, "the `crs` of named.geojson names the file " + grid + ", which is not read");
  EXPECT_EQ(openings.take(), std::vector<std::string>{});
}

// GDAL reads KML and GPX with expat, which resolves no external entity unless told how, and GDAL
// tells it no way: a file's entities name a file and an address in vain.
TEST_F(ContentNamedFiles, XmlEntitiesReachNothing) {
  const confinement::testing::Listener listener;
  const std::string doctype = "<!DOCTYPE {} [<!ENTITY secret SYSTEM \"file://" +
                              (elsewhere() / "credentials.toml").string() +
                              "\"><!ENTITY remote SYSTEM \"" + listener.url("x") + "\">]>";
  const auto with_doctype = [&](const std::string& root) {
    std::string text = doctype;
    text.replace(text.find("{}"), 2, root);
    return "<?xml version=\"1.0\"?>\n" + text + "\n";
  };
  const std::string files[] = {
      with_doctype("kml") +
          R"(<kml xmlns="http://www.opengis.net/kml/2.2"><Document><Placemark><name>W&secret;)"
          R"(&remote;</name><Point><coordinates>1,2</coordinates></Point></Placemark></Document>)"
          R"(</kml>)",
      with_doctype("gpx") +
          R"(<gpx version="1.1" creator="t" xmlns="http://www.topografix.com/GPX/1/1">)"
          R"(<wpt lat="2" lon="1"><name>W&secret;&remote;</name></wpt></gpx>)",
  };
  for (const std::string& content : files) {
    for (const ReaderCall& call : reader_calls()) {
      SCOPED_TRACE(content.substr(0, 60) + ", " + call.label);
      const std::string file = "entities" + call.extension;
      std::ofstream(folder() / file) << content;
      kel_testing::FolderOpenings openings(elsewhere());
      static_cast<void>(call.error(folder(), file));
      EXPECT_EQ(openings.take(), std::vector<std::string>{});
      EXPECT_FALSE(listener.connected());
    }
  }
}

// Every form of a network path, even one GDAL reaches through an archive, fails as a missing file
// does, without a connection: the file systems behind them are switched off with the drivers'
// registration.
TEST(NetworkFileSystems, NoPathUnderThemConnects) {
  confinement::register_gdal_drivers();
  // Bounds the wait on a listener, which never answers, should a connection be made.
  const ThreadConfigOption timeout("GDAL_HTTP_TIMEOUT", "5");
  const ThreadConfigOption s3_plain("AWS_HTTPS", "NO");
  const ThreadConfigOption s3_path_style("AWS_VIRTUAL_HOSTING", "FALSE");
  const ThreadConfigOption s3_anonymous("AWS_NO_SIGN_REQUEST", "YES");
  const std::function<std::string(const confinement::testing::Listener&)> paths[] = {
      [](const confinement::testing::Listener& at) { return "/vsicurl/" + at.url("wells.shp"); },
      [](const confinement::testing::Listener& at) {
        return "/vsicurl?url=" + at.url("wells.shp");
      },
      [](const confinement::testing::Listener& at) {
        return "/vsicurl_streaming/" + at.url("wells.shp");
      },
      [](const confinement::testing::Listener&) { return std::string("/vsis3/bucket/wells.shp"); },
      [](const confinement::testing::Listener& at) {
        return "/vsizip//vsicurl/" + at.url("wells.zip") + "/wells.shp";
      },
  };
  for (const auto& path_at : paths) {
    const confinement::testing::Listener listener;
    const std::string path = path_at(listener);
    SCOPED_TRACE(path);
    const std::string endpoint = "127.0.0.1:" + std::to_string(listener.port());
    const ThreadConfigOption s3_endpoint("AWS_S3_ENDPOINT", endpoint.c_str());
    VSIStatBufL info{};
    EXPECT_NE(VSIStatL(path.c_str(), &info), 0);
    VSILFILE* file = VSIFOpenL(path.c_str(), "rb");
    EXPECT_EQ(file, nullptr);
    if (file != nullptr) VSIFCloseL(file);
    EXPECT_FALSE(listener.connected());
  }
}

}  // namespace
}  // namespace kel_parsers::gdal_based
