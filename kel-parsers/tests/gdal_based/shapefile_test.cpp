// The shapefile reader on shapefiles written through OGR.
#include "kel_parsers/gdal_based/shapefile.hpp"

#include <cpl_conv.h>
#include <gtest/gtest.h>
#include <ogr_spatialref.h>

#include <fstream>
#include <functional>

#include "fixtures.hpp"
#include "kel_parsers/gdal_based/prj_srs_cache.hpp"
#include "reader_support.hpp"

namespace kel_parsers::gdal_based {
namespace {

using kel_geometry::AttributeKey;
using kel_geometry::MultiLine;
using kel_geometry::PointSet;
using testing::Date;
using testing::Layer;
using testing::Null;

// Each test starts with an empty folder of its own. The helpers share the default name roads.shp,
// so a test that writes, checks and writes again always works on the latest layer.
class Roads : public ::testing::Test {
 protected:
  void write(const Layer& layer, const std::string& file = "roads.shp") {
    testing::write_shapefile(folder_ / file, layer);
  }
  std::expected<std::vector<FileHeader>, kel_geometry::ErrorReport> headers(
      GdalGeometryKind kind, const std::string& file = "roads.shp") {
    return shapefile::parse_header(folder_.path(), file, new_gdal_header_options(kind));
  }
  testing::ImportRun import(std::optional<ReaderImportOptions> options,
                            const std::string& file = "roads.shp") {
    return testing::run_import(shapefile::import_shapefile, folder_.path(), file,
                               std::move(options));
  }

  testing::TempFolder folder_;
};

// Without a name field the features go by generated names, such as roads_shape_2 for the last. The
// lanes value tells the rows apart, and the last row also stands out by its three vertices, so
// tests can see which record was taken.
Layer unnamed_roads() {
  return {"roads",
          wkbLineString,
          25832,
          {{"lanes", OFTInteger}},
          {{"LINESTRING (0 0,1 0)", {1}},
           {"LINESTRING (0 0,2 0)", {2}},
           {"LINESTRING (0 0,3 0,3 3)", {3}}}};
}

TEST_F(Roads, HeaderListsEveryFieldTypeWithUtf8AndTheProjectedSrs) {
  // One row fills all the field types and the other leaves them null. The length of 2^40 does not
  // fit in 32 bits, so a narrowing on the way would show.
  write({"roads",
         wkbLineString,
         25832,
         {{"NAME", OFTString},
          {"lanes", OFTInteger},
          {"length", OFTInteger64},
          {"width", OFTReal},
          {"opened", OFTDate},
          {"colorval", OFTString}},
         {{"LINESTRING (0 0,1 1)",
           {std::string("Höhenweg"), 2, std::int64_t{1} << 40, 7.5, Date{2023, 3, 28},
            std::string("#FF0000")}},
          {"LINESTRING (0 0,2 2)", {Null{}, Null{}, Null{}, Null{}, Null{}, Null{}}}}});
  auto listed = headers(GdalGeometryKind::MultiLine);
  ASSERT_TRUE(listed.has_value()) << listed.error().text();
  // Here the list has one header for each feature, where the collection reader gives one for the
  // layer.
  ASSERT_EQ(listed->size(), 2u);
  const FileHeader& first = (*listed)[0];
  // The field is spelled NAME here and name in other tests; both serve as the feature's name. The
  // umlaut shows that the text survives as UTF-8.
  EXPECT_EQ(first.name, "Höhenweg");
  EXPECT_EQ(first.geometry_kind, GdalGeometryKind::MultiLine);
  // FF becomes 1.0 and each 00 becomes 0.0. The text has three components and the color four, so
  // the leading 1.0 does not come from the field.
  EXPECT_EQ(first.color, (kel_geometry::Color{1.0f, 1.0f, 0.0f, 0.0f}));
  ASSERT_TRUE(first.srs.has_value());
  EXPECT_EQ(first.srs->epsg, 25832);
  // The last number goes with the type of the value: 3 for text, 1 for integers, 2 for a real. The
  // date is listed as text with an offset and so has 3 as well. The colorval field is missing from
  // the list because it was used for the color.
  const std::vector<HeaderAttribute> attributes = {
      {AttributeKey::custom("NAME"), std::string("Höhenweg"), 3},
      {AttributeKey::custom("lanes"), std::int64_t{2}, 1},
      {AttributeKey::custom("length"), std::int64_t{1} << 40, 1},
      {AttributeKey::custom("width"), 7.5, 2},
      {AttributeKey::custom("opened"), std::string("2023-03-28+00:00"), 3},
  };
  EXPECT_EQ(first.attributes, attributes);
  // Null fields: the name falls back to the generated one, a null colorval is white.
  EXPECT_EQ((*listed)[1].name, "roads_shape_1");
  EXPECT_EQ((*listed)[1].color, kel_geometry::color_white());
}

TEST_F(Roads, HeaderOfAGeographicShapefile) {
  write(
      {"wells", wkbPoint, 4326, {{"name", OFTString}}, {{"POINT (9.5 47.5)", {std::string("W")}}}},
      "wells.shp");
  auto listed = headers(GdalGeometryKind::PointSet, "wells.shp");
  ASSERT_TRUE(listed.has_value());
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ(listed->at(0).srs->epsg, 4326);
  // Just the projection is looked for, so the test does not depend on how PROJ writes the
  // remaining parameters.
  EXPECT_NE(listed->at(0).srs->proj4.find("+proj=longlat"), std::string::npos);
  EXPECT_TRUE(headers(GdalGeometryKind::MultiLine, "wells.shp")->empty());
}

// The reference GDAL builds from the EPSG code alone, described as the headers describe it.
HeaderSrs epsg_reference(int code) {
  OGRSpatialReference srs;
  // EXPECT and not ASSERT, since a fatal assertion can be used only in functions that return void.
  EXPECT_EQ(srs.importFromEPSG(code), OGRERR_NONE);
  char* text = nullptr;
  EXPECT_EQ(srs.exportToProj4(&text), OGRERR_NONE);
  // exportToProj4 allocates the text and leaves it to the caller. It is copied into the result
  // before CPLFree releases it, and the null check matters because a std::string must not be made
  // from a null pointer.
  HeaderSrs described{text == nullptr ? "" : text, code};
  CPLFree(text);
  return described;
}

TEST_F(Roads, ShapefilesSharingAPrjTextShareItsReferenceAndAnotherTextGivesItsOwn) {
  Layer utm = unnamed_roads();
  Layer geographic = unnamed_roads();
  geographic.epsg = 4326;
  write(utm, "a.shp");
  write(utm, "b.shp");
  write(geographic, "c.shp");
  // The file name is put in the trace because the same checks run for several files. A failed
  // ASSERT leaves just this lambda, so the remaining files are still checked.
  const auto expect_reference = [&](const std::string& file, std::optional<HeaderSrs> expected) {
    SCOPED_TRACE(file);
    auto listed = headers(GdalGeometryKind::MultiLine, file);
    ASSERT_TRUE(listed.has_value()) << listed.error().text();
    ASSERT_EQ(listed->size(), 3u);
    // The reference belongs to the file, so all three features must carry the same one.
    for (const FileHeader& header : *listed) EXPECT_EQ(header.srs, expected);
  };
  // The first read of a text asks PROJ, later ones reuse what it said; both must agree.
  for (const char* file : {"a.shp", "b.shp", "a.shp"}) {
    // a.shp brings in the text, b.shp has the same text in another file, and a.shp is then read
    // again.
    expect_reference(file, epsg_reference(25832));
  }
  expect_reference("c.shp", epsg_reference(4326));
  const auto text = shapefile_prj_text(*open_vector_dataset(folder_ / "a.shp"));
  ASSERT_TRUE(text.has_value());
  // The headers would look the same if every read asked PROJ, so the cache entry itself is
  // checked, under the very text found beside a.shp.
  EXPECT_EQ(prj_srs_cache().find(*text),
            std::optional(PrjSrsCache::Described(epsg_reference(25832))));

  // The text is the key, not the file: a rewritten .prj is read anew.
  write(geographic, "a.shp");
  expect_reference("a.shp", epsg_reference(4326));
  // A text no reference can be made of gives none, the first time and the next.
  std::ofstream(folder_ / "b.prj", std::ios::trunc) << "no reference system";
  // The stream above is a temporary, closed at the end of its statement, so the new text is on
  // disk before this read. The shapes stay readable: three headers are still required, now without
  // a reference.
  expect_reference("b.shp", std::nullopt);
  expect_reference("b.shp", std::nullopt);
}

TEST(ShapefilePrjText, IsTheTextOfTheSideFileGdalReads) {
  testing::TempFolder folder;
  const testing::Layer points{"points", wkbPoint, std::nullopt, {}, {{"POINT (1 2)", {}}}};
  // No reference system is given, so no .prj is written with these files and the test decides
  // which side files exist.
  for (const char* file : {"x.shp", "y.shp"}) testing::write_shapefile(folder / file, points);
  testing::write_vector_file(folder / "z.gpkg", "GPKG", {points});
  // A file that cannot be opened also yields std::nullopt, so the EXPECT is needed to keep it from
  // passing as a file without a .prj.
  const auto prj_text = [&](const char* file) {
    auto dataset = open_vector_dataset(folder / file);
    EXPECT_TRUE(dataset.has_value()) << dataset.error().text();
    return dataset ? shapefile_prj_text(*dataset) : std::nullopt;
  };
  EXPECT_EQ(prj_text("x.shp"), std::nullopt);
  // The upper-case spelling is tried while it is the only one there; the lower-case file has to
  // come afterwards.
  std::ofstream(folder / "x.PRJ") << "upper";
  EXPECT_EQ(prj_text("x.shp"), "upper");
  std::ofstream(folder / "x.prj") << "lower";
  // Where both spellings exist side by side, the lower-case one wins.
  EXPECT_EQ(prj_text("x.shp"), "lower");
  std::ofstream(folder / "y.prj") << std::string(100 * 1024, 'x');
  // A side file of 102400 bytes yields no text at all, rather than a shortened one that could
  // serve as a key for the wrong reference.
  EXPECT_EQ(prj_text("y.shp"), std::nullopt);
  // Only the shapefile driver reads a .prj beside its file.
  std::ofstream(folder / "z.prj") << "beside";
  EXPECT_EQ(prj_text("z.gpkg"), std::nullopt);
}

TEST_F(Roads, HeaderForOtherKindsOpensNothing) {
  kel_helper::tracing::ScopedCapture capture;
  // The missing file would be an error if it were opened, so the empty list shows that the kind is
  // checked first. The event's wording differs from the collection reader's.
  auto listed = headers(GdalGeometryKind::Tin, "missing.shp");
  ASSERT_TRUE(listed.has_value());
  EXPECT_TRUE(listed->empty());
  EXPECT_TRUE(testing::has_event(capture, "Unknown file type: Tin"));
}

TEST_F(Roads, HeaderOfAMissingFileIsTheGdalError) {
  kel_helper::tracing::ScopedCapture capture;
  auto listed = headers(GdalGeometryKind::MultiLine, "missing.shp");
  ASSERT_FALSE(listed.has_value());
  // The whole text is compared, with the full path, because this is what the user gets to read.
  const std::string text = "GDAL method 'GDALOpenEx' returned a NULL pointer. Error msg: '" +
                           (folder_ / "missing.shp").string() + ": No such file or directory'";
  EXPECT_EQ(listed.error().text(), text);
  bool in_span = false;
  for (const auto& event : capture.events()) {
    // Level, message and span must meet in one event; separate events that each fulfil one of them
    // do not count. The comparison of spans also demands that parse_header is the sole one.
    in_span |= event.level == kel_helper::tracing::Level::error &&
               event.message == "error=" + text &&
               event.spans == std::vector<std::string>{"parse_header"};
  }
  EXPECT_TRUE(in_span);
}

TEST_F(Roads, ImportWithoutOptionsTakesTheFirstRecordUnderTheLayerName) {
  write(unnamed_roads());
  // Absent options are accepted here, while the collection reader refuses them.
  testing::ImportRun run = import(std::nullopt);
  ASSERT_TRUE(run.result.has_value()) << run.error();
  // The layer's own name is used, not the roads_shape_0 that the record would have by its
  // position.
  EXPECT_EQ(run.collection->header.name, "roads");
  ASSERT_EQ(run.collection->parts.size(), 1u);
  EXPECT_EQ(run.part<MultiLine>(0).points.size(), 2u);
  // The attributes are found on the collection's header here; the collection reader's tests look
  // for them on the parts.
  EXPECT_EQ(run.collection->header.attributes,
            (kel_geometry::AttributeList{{AttributeKey::custom("lanes"), std::int64_t{1}}}));
}

TEST_F(Roads, ImportWithoutOptionsSkipsARecordMarkedDeleted) {
  write(unnamed_roads());
  // Record 0 is the one an import without options would otherwise take. Marking it leaves the
  // shapes in place, so the reader has to notice the mark.
  testing::delete_shapefile_records(folder_ / "roads.shp", {0});
  testing::ImportRun run = import(std::nullopt);
  ASSERT_TRUE(run.result.has_value()) << run.error();
  // A lanes value of 2 identifies the second row, the first one not marked.
  EXPECT_EQ(run.collection->header.attributes,
            (kel_geometry::AttributeList{{AttributeKey::custom("lanes"), std::int64_t{2}}}));
}

TEST_F(Roads, ImportByGeneratedOrRepeatedName) {
  write(unnamed_roads());
  // The number in a generated name counts rows from zero, so roads_shape_2 is the third row, the
  // only one with three points.
  testing::ImportRun third = import(testing::options_named("roads_shape_2"));
  ASSERT_TRUE(third.result.has_value()) << third.error();
  EXPECT_EQ(third.collection->header.name, "roads_shape_2");
  EXPECT_EQ(third.collection->parts.size(), 1u);
  EXPECT_EQ(third.part<MultiLine>(0).points.size(), 3u);

  write({"roads",
         wkbPoint,
         std::nullopt,
         {{"name", OFTString}, {"n", OFTInteger}},
         {{"POINT (0 0)", {std::string("x"), 1}}, {"POINT (1 1)", {std::string("x"), 2}}}});
  // Both features are called x, so the plain name cannot tell them apart and the second goes by
  // x_1. Its point (1 1) proves that the right one was taken.
  testing::ImportRun second = import(testing::options_named("x_1"));
  ASSERT_TRUE(second.result.has_value()) << second.error();
  EXPECT_EQ(second.part<PointSet>(0).points, (std::vector<kel_geometry::Point>{{1, 1, 0}}));
}

// The count is read from the .dbf GDAL reads, whichever of its spellings that is.
TEST_F(Roads, AnUpperCaseDbfCountingTooFewRecordsIsNamedInTheRefusal) {
  write(unnamed_roads());
  std::filesystem::rename(folder_ / "roads.dbf", folder_ / "roads.DBF");
  // The table now claims one record while the .shp still has three shapes. The refusal quotes both
  // numbers and spells the file name as it is on disk.
  testing::set_dbf_record_count(folder_ / "roads.DBF", 1);
  const std::string damaged =
      "roads.shp is damaged or incomplete: the record count of its attribute table roads.DBF (1) "
      "differs from its number of shapes (3)";
  // Listing and import must both refuse with the same text, so a file is not offered in the one
  // and turned down in the other.
  EXPECT_EQ(headers(GdalGeometryKind::MultiLine).error().text(), damaged);
  EXPECT_EQ(import(std::nullopt).error(), damaged);
}

// GDAL reads a shapefile whose table header it cannot read as if it had no table at all: every
// feature then comes without its attributes, and is named as an unnamed one.
TEST_F(Roads, ATableHeaderThatItsFileContradictsIsRefusedBeforeGdalDropsTheTable) {
  const std::filesystem::path dbf = folder_ / "roads.dbf";
  const std::string damaged = "roads.shp is damaged or incomplete: ";
  // The damage is applied to a freshly written table, and the detail is a function because some
  // expected texts quote values read from the damaged file.
  struct Case {
    std::string label;
    std::function<void()> damage;
    std::function<std::string()> detail;
  };
  // The table: the fixed part of 32 bytes (header length at 8, record length at 10), one
  // 32-byte descriptor for "lanes" (its width at 16) and the terminator, then the records.
  const std::vector<Case> cases = {
      {"a header longer than the file", [&] { testing::write_little_endian(dbf, 8, 65535, 2); },
       [&] {
         // 65535 is the largest length two bytes can hold. The file's real size is asked for when
         // the text is built, so the test does not fix how long a table GDAL writes.
         return "the header of its attribute table roads.dbf claims 65535 bytes, more than the "
                "file's " +
                std::to_string(std::filesystem::file_size(dbf));
       }},
      {"a header without room for its terminator",
       [&] { testing::write_little_endian(dbf, 8, 32, 2); },
       [] {
         // 32 bytes cover the fixed part alone. With the one descriptor and the terminator this
         // table needs at least 32 + 32 + 1 = 65.
         return std::string(
             "the header of its attribute table roads.dbf claims 32 bytes, which leaves no room "
             "for the end of its field descriptors");
       }},
      {"records without length", [&] { testing::write_little_endian(dbf, 10, 0, 2); },
       [] {
         return std::string(
             "the header of its attribute table roads.dbf gives its records no length");
       }},
      {"a field wider than a record", [&] { testing::write_little_endian(dbf, 32 + 16, 200, 1); },
       [&] {
         // Reads the record length from the table itself, two bytes at offset 10 with the low byte
         // first, so that bytes 11 and 0 would give 11.
         std::array<unsigned char, 2> record{};
         std::ifstream(dbf, std::ios::binary)
             .seekg(10)
             .read(reinterpret_cast<char*>(record.data()), record.size());
         // The 201 is the field's width of 200 plus the one byte at the start of each dBASE record
         // that marks it as deleted or not.
         return "the fields of its attribute table roads.dbf need 201 bytes a record, more than "
                "its header's " +
                std::to_string(record[0] | (record[1] << 8));
       }},
      {"a table cut inside its fixed header", [&] { std::filesystem::resize_file(dbf, 20); },
       [] {
         // At 20 bytes the two length fields at 8 and 10 are still there, so it is the size of the
         // file that must give the damage away.
         return std::string(
             "its attribute table roads.dbf holds 20 bytes, fewer than its header's 32");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The order matters: a new table removes the previous case's damage, then this case's is done,
    // and the expected text is built last because it may read the damaged file.
    write(unnamed_roads());
    c.damage();
    const std::string expected = damaged + c.detail();
    EXPECT_EQ(headers(GdalGeometryKind::MultiLine).error().text(), expected);
    EXPECT_EQ(import(std::nullopt).error(), expected);
  }
}

// GDAL ignores the record count's highest bit; the user reads the count the file holds.
TEST_F(Roads, RecordCountsAreShownAsTheTableStoresThem) {
  // Without the highest bit these would read as 2147483647 and 0, so a message that showed the
  // masked count would fail the comparison.
  for (const std::uint32_t stored : {4294967295u, 2147483648u}) {
    SCOPED_TRACE(stored);
    write(unnamed_roads());
    testing::set_dbf_record_count(folder_ / "roads.dbf", stored);
    EXPECT_EQ(headers(GdalGeometryKind::MultiLine).error().text(),
              "roads.shp is damaged or incomplete: the record count of its attribute table "
              "roads.dbf (" +
                  std::to_string(stored) + ") differs from its number of shapes (3)");
  }
}

TEST_F(Roads, ImportErrors) {
  write(unnamed_roads());
  // The layer is readable and has features, but none by this name, which is an error of its own
  // and not a fallback to the first record.
  EXPECT_EQ(import(testing::options_named("Hauptstraße")).error(),
            "Desired feature not found in Shapefile (roads.shp)");
  // The feature has a name but no geometry: it is found, and then has no points to give.
  write({"roads", wkbLineString, std::nullopt, {{"name", OFTString}}, {{"", {std::string("a")}}}});
  ReaderImportOptions lines = testing::options_named("a");
  lines.geometry_kind = GdalGeometryKind::MultiLine;
  testing::ImportRun empty = import(lines);
  EXPECT_EQ(empty.error(), "GDAL file contains no compatible points. Cannot upload.");
  write({"roads", wkbLineString, std::nullopt, {{"name", OFTString}}, {}});
  // A layer without any record is told apart from one whose record is empty, which got the message
  // above.
  EXPECT_EQ(import(std::nullopt).error(), "Empty shapefile layer.");
  // A raster is no vector file: the refusal names the driver that would have read it.
  testing::write_raster(folder_ / "raster.tif");
  EXPECT_EQ(import(std::nullopt, "raster.tif").error(),
            testing::unused_driver_refusal(folder_ / "raster.tif", "GTiff"));
  // Just the start is compared, which is enough to tell that the failure came from opening the
  // file.
  EXPECT_TRUE(import(std::nullopt, "gone.shp").error().starts_with("GDAL method 'GDALOpenEx'"));
}

TEST_F(Roads, ParseFileYieldsTheOpenCollection) {
  write(unnamed_roads());
  // This goes through a target object given to parse_file, where the other tests hand the reader a
  // callback that opens the collection.
  auto collection =
      shapefile::parse_file(folder_.path(), "roads.shp", std::nullopt, InMemoryTarget{}).get();
  ASSERT_TRUE(collection.has_value());
  // No options were given, so of the three rows only the first becomes a part.
  EXPECT_EQ(collection->parts.size(), 1u);
}

}  // namespace
}  // namespace kel_parsers::gdal_based
