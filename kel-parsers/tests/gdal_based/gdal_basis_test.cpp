// GDAL failures, the error handler, spatial references and the hexadecimal colour of headers.
#include <cpl_conv.h>
#include <cpl_error.h>
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "fixtures.hpp"
#include "kel_helper/tracing.hpp"
#include "kel_parsers/gdal_based/error_handler.hpp"
#include "kel_parsers/gdal_based/gdal_error.hpp"
#include "kel_parsers/gdal_based/handles.hpp"
#include "kel_parsers/gdal_based/reference_system_sources.hpp"
#include "kel_parsers/gdal_based/spatial_reference.hpp"
#include "kel_parsers/lib/rgb_hex_colour.hpp"
#include "reader_support.hpp"

namespace kel_parsers::gdal_based {
namespace {

TEST(GdalError, DisplayTexts) {
  // The texts are compared whole, so any change to the wording, the quotes or the order of the
  // method and the message shows up here.
  EXPECT_EQ(display_text(GdalError{gdal_errors::NullPointer{"GDALOpenEx", "no such file"}}),
            "GDAL method 'GDALOpenEx' returned a NULL pointer. Error msg: 'no such file'");
  // The OGR code appears as its bare decimal number inside quotes; no name is looked up for it.
  EXPECT_EQ(display_text(GdalError{gdal_errors::OgrError{5, "OSRExportToProj4"}}),
            "OGR method 'OSRExportToProj4' returned error: '5'");
  EXPECT_EQ(display_text(GdalError{gdal_errors::UnreadableFeature{"H.shp", 3, "short read"}}),
            "H.shp is damaged or incomplete: feature 3 cannot be read (short read)");
  // A missing feature number turns "feature 3" into "a feature", so that no placeholder number
  // reaches the reader of the message.
  EXPECT_EQ(
      display_text(GdalError{gdal_errors::UnreadableFeature{"H.shp", std::nullopt, "short read"}}),
      "H.shp is damaged or incomplete: a feature cannot be read (short read)");
}

TEST(GdalError, AReadWatchSeesOnlyFailuresReportedAfterItStarted) {
  // This failure is left standing as GDAL's last error when the watch starts. Asking GDAL merely
  // whether a last error is set would therefore report "earlier" at the first check.
  CPLError(CE_Failure, CPLE_AppDefined, "earlier");
  const ReadFailureWatch watch;
  EXPECT_EQ(watch.failure(), std::nullopt);
  // A warning also becomes GDAL's last error and replaces "earlier", so the watch has to look at
  // the error class and not just at whether the message has changed.
  CPLError(CE_Warning, CPLE_AppDefined, "only a warning");
  EXPECT_EQ(watch.failure(), std::nullopt);
  // CPLError formats in the manner of printf: `%d` with 2 gives "record 2 lost", and the watch
  // hands out that finished text.
  CPLError(CE_Failure, CPLE_AppDefined, "record %d lost", 2);
  EXPECT_EQ(watch.failure(), std::optional<std::string>("record 2 lost"));
  // GDAL keeps the last error per thread beyond the end of a test; the reset stops it from
  // reaching a later test on the same thread.
  CPLErrorReset();
}

TEST(GdalError, NullPointerCarriesAndClearsTheLastMessage) {
  // Starting from an empty last error makes sure that the text found below can only come from the
  // next statement.
  CPLErrorReset();
  CPLError(CE_Failure, CPLE_AppDefined, "broken %s", "thing");
  // The message is fetched from GDAL's last error at the time of this call, so nothing else may be
  // asked of GDAL between the failure and it.
  kel_geometry::ErrorReport report = null_pointer_error("OSRClone");
  EXPECT_EQ(report.text(),
            "GDAL method 'OSRClone' returned a NULL pointer. Error msg: 'broken thing'");
  // Besides its text the report keeps the typed error, which callers reach with `error_as`; the
  // result is a null pointer if it holds another type.
  ASSERT_NE(report.error_as<GdalError>(), nullptr);
  EXPECT_STREQ(CPLGetLastErrorMsg(), "");
}

TEST(GdalError, UnopenableFileIsTheGdalOpenExError) {
  set_gdal_error_handler();
  testing::TempFolder folder;
  auto dataset = open_vector_dataset(folder / "missing.gpkg");
  ASSERT_FALSE(dataset.has_value());
  const GdalError* error = dataset.error().error_as<GdalError>();
  ASSERT_NE(error, nullptr);
  // `GdalError` wraps a variant; `get_if` gives null for any other alternative, hence the
  // assertion before the pointer is used.
  const auto* null_pointer = std::get_if<gdal_errors::NullPointer>(&error->error);
  ASSERT_NE(null_pointer, nullptr);
  EXPECT_EQ(null_pointer->method, "GDALOpenEx");
  // The folder is a temporary one, so the expected text is put together at run time from the same
  // path that was opened.
  EXPECT_EQ(dataset.error().text(),
            "GDAL method 'GDALOpenEx' returned a NULL pointer. Error msg: '" +
                (folder / "missing.gpkg").string() + ": No such file or directory'");
}

// The name belongs to GDAL's driver; returning a std::string copies it, so that the result does
// not depend on the dataset staying open.
std::string driver_of(const Dataset& dataset) {
  return GDALGetDriverShortName(GDALGetDatasetDriver(dataset.get()));
}

// A file opens with the self-contained vector driver of its content, whatever its name; a file
// that another of GDAL's drivers would read is refused, naming that driver.
TEST(OpenDataset, VectorFilesOpenWithTheSelfContainedDriversAlone) {
  set_gdal_error_handler();
  testing::TempFolder folder;
  const testing::Layer lines{.name = "lines",
                             .geometry_type = wkbLineString,
                             .epsg = 25832,
                             .fields = {},
                             .rows = {{"LINESTRING (0 0,3 4)", {}}, {"LINESTRING (1 1,2 2)", {}}}};
  // In geojson.SHP the name contradicts the content, which shows that the extension does not
  // choose the driver. Its stem differs from that of lines.shp, which keeps the two apart even on
  // a file system that ignores case.
  const std::pair<const char*, const char*> files[] = {
      {"lines.shp", "ESRI Shapefile"},  {"geojson.SHP", "GeoJSON"},
      {"lines.geojsonl", "GeoJSONSeq"}, {"lines.fgb", "FlatGeobuf"},
      {"lines.tab", "MapInfo File"},    {"lines.kml", "KML"}};
  for (const auto& [file, driver] : files) {
    SCOPED_TRACE(file);
    testing::write_vector_file(folder / file, driver, {lines});
    auto dataset = open_vector_dataset(folder / file);
    ASSERT_TRUE(dataset.has_value()) << dataset.error().text();
    EXPECT_EQ(driver_of(*dataset), driver);
    ASSERT_EQ(GDALDatasetGetLayerCount(dataset->get()), 1);
    // The last argument forces a count; without it a driver may answer -1 where counting means
    // scanning the layer. The 2 are the two rows of `lines`.
    EXPECT_EQ(OGR_L_GetFeatureCount(GDALDatasetGetLayer(dataset->get(), 0), 1), 2);
  }

  // The reverse of geojson.SHP above: a vector file's extension on a raster. The refusal has to
  // name GTiff, the driver of the content.
  testing::write_raster(folder / "raster.shp");
  auto refused = open_vector_dataset(folder / "raster.shp");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text(), testing::unused_driver_refusal(folder / "raster.shp", "GTiff"));
}

TEST(OpenDataset, ShapefileNameWithoutKnownContentIsGdalsRefusal) {
  set_gdal_error_handler();
  testing::TempFolder folder;
  const auto path = folder / "junk.shp";
  // The unnamed stream is destroyed at the end of this statement, so the text is flushed and the
  // file closed before GDAL opens it.
  std::ofstream(path) << "not a shapefile";
  auto dataset = open_vector_dataset(path);
  ASSERT_FALSE(dataset.has_value());
  // GDAL's own message already holds the path, between a backquote and an apostrophe, so here the
  // path is not put in front a second time.
  EXPECT_EQ(dataset.error().text(),
            "GDAL method 'GDALOpenEx' returned a NULL pointer. Error msg: '`" + path.string() +
                "' not recognized as a supported file format.'");
}

// The shapefile driver refuses a file with a shapefile's file code but a header cut short in
// words of its own that name no file; the path goes in front, so that a profile's error says
// which of its files was refused.
TEST(OpenDataset, ARefusalThatNamesNoFileIsGivenThePath) {
  set_gdal_error_handler();
  testing::TempFolder folder;
  const auto path = folder / "cut.shp";
  const char file_code[] = {0x00, 0x00, 0x27, 0x0a};  // 9994, big-endian
  // The shapefile driver wants the .shx beside the .shp, so both are written, each with 4 of the
  // 100 bytes that a shapefile header has. The length is passed because the code begins with zero
  // bytes, and binary mode keeps the 0x0a from being translated.
  for (const char* name : {"cut.shp", "cut.shx"}) {
    std::ofstream(folder / name, std::ios::binary).write(file_code, sizeof file_code);
  }
  auto dataset = open_vector_dataset(path);
  ASSERT_FALSE(dataset.has_value());
  EXPECT_EQ(dataset.error().text(),
            "GDAL method 'GDALOpenEx' returned a NULL pointer. Error msg: '" + path.string() +
                ": .shp file is unreadable, or corrupt.'");
}

TEST(GdalErrorHandler, MessagesBecomeInfoEventsFromEveryThread) {
  // The capture has to exist before the first message and takes in events of both threads, as the
  // expected list shows.
  kel_helper::tracing::ScopedCapture capture;
  set_gdal_error_handler();
  // The handler is set in this thread and again in the other one. The list below holds exactly two
  // messages, so setting it twice must not report a message twice.
  std::thread other([] {
    set_gdal_error_handler();
    CPLError(CE_Warning, CPLE_AppDefined, "from a reader thread");
  });
  // Joining before the next error fixes the order of the two messages; without it the comparison
  // would depend on scheduling.
  other.join();
  // 9 lies outside the classes of CPLErr, which run from 0 to 4, and is reported as "None"; the
  // error number 42 passes through unchanged.
  CPLError(static_cast<CPLErr>(9), 42, "odd class");
  CPLErrorReset();
  std::vector<std::string> messages;
  for (const auto& event : capture.events()) {
    if (event.level == kel_helper::tracing::Level::info) messages.push_back(event.message);
  }
  EXPECT_EQ(messages,
            (std::vector<std::string>{"Gdal error tpe=Warning a=1 msg=from a reader thread",
                                      "Gdal error tpe=None a=42 msg=odd class"}));
}

TEST(GdalErrorHandler, ClassNames) {
  EXPECT_EQ(name_of(gdal_error_class(3)), "Failure");
  // Fatal is checked through its number alone, since raising it with CPLError would abort the test
  // process.
  EXPECT_EQ(name_of(gdal_error_class(4)), "Fatal");
  EXPECT_EQ(name_of(gdal_error_class(-1)), "None");
}

// Takes the forms OSRSetFromUserInput understands; the tests pass authority codes, a PROJ string
// and WKT. A failure is noted with EXPECT, because ASSERT cannot be used in a function that
// returns a value.
SpatialRef srs_from(const std::string& definition) {
  SpatialRef srs(OSRNewSpatialReference(nullptr));
  EXPECT_EQ(OSRSetFromUserInput(srs.get(), definition.c_str()), OGRERR_NONE);
  return srs;
}

TEST(SpatialReference, EpsgAuthorityGivesItsCode) {
  SpatialRef srs = srs_from("EPSG:25832");
  auto description = describe_spatial_ref(srs.get());
  ASSERT_TRUE(description.has_value());
  EXPECT_EQ(description->epsg, 25832);
  // EPSG:25832 is UTM zone 32 on ETRS89. Looking for just this part leaves the remaining terms of
  // the PROJ string open.
  EXPECT_NE(description->proj4.find("+proj=utm +zone=32"), std::string::npos);
}

TEST(SpatialReference, OtherAuthorityOrNoneGivesZero) {
  // This system has a code, but ESRI's: 102003 must not be passed off as an EPSG code, so the
  // result is 0.
  SpatialRef esri = srs_from("ESRI:102003");
  EXPECT_EQ(describe_spatial_ref(esri.get())->epsg, 0);
  // A PROJ string without any authority also gives 0, while the proj4 text still describes the
  // system.
  SpatialRef custom =
      srs_from("+proj=tmerc +lat_0=0 +lon_0=9 +k=1 +x_0=500000 +y_0=0 +ellps=GRS80");
  auto description = describe_spatial_ref(custom.get());
  ASSERT_TRUE(description.has_value());
  EXPECT_EQ(description->epsg, 0);
  EXPECT_NE(description->proj4.find("+proj=tmerc"), std::string::npos);
}

TEST(SpatialReference, IdentifiedCopyFindsTheEpsgCodeOfAWktWithoutAuthority) {
  SpatialRef utm = srs_from("EPSG:32632");
  char* wkt = nullptr;
  // OSRExportToWkt allocates the string and leaves it to the caller, so it is copied and then
  // released with CPLFree.
  OSRExportToWkt(utm.get(), &wkt);
  std::string text(wkt);
  CPLFree(wkt);
  // The projected system's own AUTHORITY node (the last one) stripped, as many .prj files are.
  const std::size_t at = text.rfind(",AUTHORITY[");
  // Cuts from the comma before the last AUTHORITY up to and including that node's closing bracket.
  // `...,AUTHORITY["EPSG","32632"]]` becomes `...]`, so the brackets stay balanced and the inner
  // nodes keep their own codes.
  const std::string stripped = text.substr(0, at) + text.substr(text.find(']', at) + 1);
  SpatialRef bare = srs_from(stripped);
  // Makes sure that the text really lost its code; otherwise the 32632 found below would prove
  // nothing about the identification.
  EXPECT_EQ(describe_spatial_ref(bare.get())->epsg, 0);
  SpatialRef copy = identified_copy(bare.get());
  ASSERT_TRUE(copy);
  EXPECT_EQ(describe_spatial_ref(copy.get())->epsg, 32632);
  // A null reference gives an empty handle, so a caller can pass on the result of a layer without
  // a reference system.
  EXPECT_FALSE(identified_copy(nullptr));
}

// A refusal names where the file keeps the reference system that named the refused file, in the
// format's own words; only the GeoJSON formats have a `crs` member.
TEST(ReferenceSystemNaming, SaysWhereEachFormatKeepsIt) {
  EXPECT_EQ(reference_system_naming("GeoJSON", "x.geojson", std::nullopt),
            "the `crs` of x.geojson");
  EXPECT_EQ(reference_system_naming("GeoJSONSeq", "x.geojsons", "x"), "the `crs` of x.geojsons");
  EXPECT_EQ(reference_system_naming("ESRI Shapefile", "x.shp", "x"), "the .prj of x.shp");
  EXPECT_EQ(reference_system_naming("GPKG", "x.gpkg", "wells"), "the SRS of table wells in x.gpkg");
  // Without a table name there is no SRS entry to point at and the bare file name is left.
  // FlatGeobuf gives the bare name even with a layer.
  EXPECT_EQ(reference_system_naming("GPKG", "x.gpkg", std::nullopt), "x.gpkg");
  EXPECT_EQ(reference_system_naming("FlatGeobuf", "x.fgb", "x"), "x.fgb");
}

TEST(RgbHexColour, SixLowerCaseDigits) {
  auto red = parse_rgb_hex_colour("ff0000");
  ASSERT_TRUE(red.has_value());
  // ff is 255, the top of the range, and gives exactly 1.0, so the floats can be compared without
  // a tolerance.
  EXPECT_EQ(*red, (std::array<float, 3>{1.0f, 0.0f, 0.0f}));
  EXPECT_EQ(parse_rgb_hex_colour("FF0000").error().text(), "Invalid hexadecimal found.");
  // Six characters, but twelve bytes in UTF-8. It gets the error for bad digits and not the one
  // that the seven characters of #ff0000 get; a check for six bytes would change the message.
  EXPECT_EQ(parse_rgb_hex_colour("ääääää").error().text(), "Invalid hexadecimal found.");
  EXPECT_EQ(parse_rgb_hex_colour("#ff0000").error().text(),
            "Expected a hexadecimal specification for colour in XMLParser but found #ff0000");
}

}  // namespace
}  // namespace kel_parsers::gdal_based
