// The GDAL-based readers through their reader processes: what a file gives is what the readers
// give in this process, its refusals keep their words and types, and a reader that misbehaves,
// loops, grows, stops or lies costs its own file alone, with a text that names it.
#include "kel_parsers/gis/gis_readers.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "fixtures.hpp"
#include "gis_work.hpp"
#include "kel_helper/sanitizers.hpp"
#include "kel_parsers/gdal_based/gdal_error.hpp"
#include "kel_parsers/gdal_based/geopackage.hpp"
#include "kel_parsers/gdal_based/merge_shapefile_parser.hpp"
#include "kel_parsers/gdal_based/position_line.hpp"
#include "kel_parsers/gdal_based/shapefile.hpp"
#include "kel_parsers/gdal_based/shapefile_collection.hpp"
#include "kel_parsers/lib/found_file.hpp"
#include "reader/probes.hpp"
#include "reader_bounds.hpp"
#include "reader_support.hpp"

namespace kel_parsers::gis_reader {
namespace {

namespace fs = std::filesystem;
namespace fixtures = gdal_based::testing;
using fixtures::Layer;

// The readers that run in this process, as the reader process runs them.
using Listing = std::expected<std::vector<FileHeader>, kel_geometry::ErrorReport> (*)(
    const fs::path&, const std::string&, const gdal_based::GdalHeaderOptions&);
using Import = std::expected<void, kel_geometry::ErrorReport> (*)(
    const fs::path&, const std::string&, const std::optional<ReaderImportOptions>&,
    const CollectionOpener&);

// One reader in two forms: run in this process and run through the reader process. Both forms
// share the Listing and Import signatures, so a test can give them the same arguments and compare
// the answers.
struct ReaderPair {
  std::string label;
  Listing here_listing;
  Listing process_listing;
  Import here_import;
  Import process_import;
};

std::vector<ReaderPair> reader_pairs() {
  namespace here = gdal_based;
  // Each row gives the label, then listing and import, in the order of the fields: here before
  // process. Most fields have the type of a neighbour or of one further on, so the compiler would
  // not notice a swapped pair. A reader added here is covered by the comparison test without
  // further code.
  return {
      {"shapefile", here::shapefile::parse_header, gis::shapefile::parse_header,
       here::shapefile::import_shapefile, gis::shapefile::import_shapefile},
      {"GeoPackage", here::geopackage::parse_geopackage_header,
       gis::geopackage::parse_geopackage_header, here::geopackage::import_geopackage,
       gis::geopackage::import_geopackage},
      {"shapefile collection", here::shapefile_collection::parse_header,
       gis::shapefile_collection::parse_header,
       here::shapefile_collection::import_shapefile_collection,
       gis::shapefile_collection::import_shapefile_collection},
      {"merged shapefile", here::merge_shapefile_parser::parse_merged_shapefile_header,
       gis::merge_shapefile_parser::parse_merged_shapefile_header,
       here::merge_shapefile_parser::import_merged_shapefile,
       gis::merge_shapefile_parser::import_merged_shapefile},
  };
}

// Everything an in-memory collection holds of its parts, to compare two imports.
std::string parts_of(const fixtures::ImportRun& run) {
  // A refusal becomes text too, so two imports that refuse with the same words compare equal, and
  // one that refuses while the other succeeds does not. The collection is read after this check
  // alone.
  if (!run.result) return "failed: " + run.error();
  std::string parts;
  for (const auto& part : run.collection->parts) {
    std::visit(
        [&](const auto& kind) {
          // The index of the variant comes first, so that parts of different kinds with the same
          // points give different texts.
          parts += std::to_string(part.kind.index()) + " [";
          for (const auto& [key, value] : kind.header.attributes) {
            parts += kel_geometry::fmt_attribute_key(key) + "=" +
                     kel_geometry::fmt_attribute_value(value) + " ";
          }
          parts += "] ";
          // The visitor is compiled for every kind a part can be, so members that some kinds may
          // lack are asked for at compile time.
          if constexpr (requires { kind.points; }) {
            for (const auto& point : kind.points) {
              // fmt writes a double with the shortest digits that read back as the same value, so
              // points that differ in the last bit still give different texts.
              parts += fmt::format("({} {} {}) ", point.x, point.y, point.z);
            }
          }
          if constexpr (requires { kind.segments; }) {
            for (const auto& segment : kind.segments) {
              parts += fmt::format("{}-{} ", segment.indices[0], segment.indices[1]);
            }
          }
          for (const auto& property : kind.header.properties) {
            // A property enters the text as its name and its length, for example "depth:3" for
            // three values.
            parts +=
                property.name + ":" + std::to_string(kel_geometry::property_len(property.data));
          }
          parts += "\n";
        },
        part.kind);
  }
  return parts;
}

// Files of every kind the readers read: lines and points with fields, in both formats.
struct WrittenFiles {
  fixtures::TempFolder folder;
  WrittenFiles() {
    // The added line has heights and three vertices, so the comparison covers the third coordinate
    // and a line of more than one segment.
    fixtures::write_shapefile(folder / "lines.shp",
                              fixtures::two_lines_and("LINESTRING (5 5 1, 6 7 2, 8 9 3)"));
    fixtures::write_shapefile(folder / "wells.shp", fixtures::two_wells(3));
    // Two layers in one file, the second with a point added among its lines, so that the readers
    // meet several layers and mixed kinds of geometry.
    fixtures::write_vector_file(folder / "both.gpkg", "GPKG",
                                {fixtures::two_wells(), fixtures::two_lines_and("POINT (1 1)")});
    // The other self-contained formats the shapefile readers read.
    for (const auto& [file, driver] :
         std::vector<std::pair<std::string, std::string>>{{"lines.geojson", "GeoJSON"},
                                                          {"lines.fgb", "FlatGeobuf"},
                                                          {"lines.kml", "KML"},
                                                          {"lines.tab", "MapInfo File"},
                                                          {"lines.mif", "MapInfo File"}}) {
      fixtures::write_vector_file(folder / file, driver,
                                  {fixtures::two_lines_and("LINESTRING (5 5, 6 7, 8 9)")});
    }
    // Tables in code pages, which the C library converts by converters it loads.
    for (const std::string code_page : {"1252", "866"}) {
      const std::string stem = "cp" + code_page;
      // The literal is split before the "e" because a hexadecimal escape takes in every hex digit
      // that follows: "\x9fe" would be one escape too large for a char. The same holds for the "d"
      // in the name further down.
      fixtures::write_shapefile(folder / (stem + ".shp"), Layer{stem,
                                                                wkbPoint,
                                                                25832,
                                                                {{"name", OFTString}},
                                                                {{"POINT (1 2)",
                                                                  {std::string("Stra\xc3\x9f"
                                                                               "e")}}}});
      // Written after the shapefile, so that it replaces a .cpg the writer may have left. The
      // bytes in the table stay as they are and just the code page they are read in changes, which
      // is how one written name gives two different readings.
      std::ofstream(folder / (stem + ".cpg")) << code_page;
    }
    // A name field matched by its Unicode lower case.
    fixtures::write_vector_file(folder / "unicode.gpkg", "GPKG",
                                {Layer{"sites",
                                       wkbPoint,
                                       4326,
                                       {{"NAM\xc3\x89", OFTString}},
                                       {{"POINT (1 2)",
                                         {std::string("S\xc3\xbc"
                                                      "d")}},
                                        {"POINT (3 4)", {std::string("Nord")}}}}});
  }
};

// Four readers, eleven files and two kinds make 88 listings, and three sets of options make 132
// imports, each done on both sides. Many of these pairings do not suit each other, and that is
// intended: the refusals have to agree as well.
TEST(GisReaderProcess, ListsAndImportsWhatTheReadersInThisProcessDo) {
  const WrittenFiles files;
  for (const ReaderPair& reader : reader_pairs()) {
    for (const std::string file :
         {"lines.shp", "wells.shp", "cp1252.shp", "cp866.shp", "both.gpkg", "unicode.gpkg",
          "lines.geojson", "lines.fgb", "lines.kml", "lines.tab", "lines.mif"}) {
      for (const GeometryKind kind : {GeometryKind::PointSet, GeometryKind::MultiLine}) {
        SCOPED_TRACE(reader.label + " " + file + " " + std::string(name_of(kind)));
        auto options = gdal_based::new_gdal_header_options(kind);
        // The field is written in upper case, with É, and asked for in lower case, with é, so a
        // match needs case conversion beyond ASCII.
        if (file == "unicode.gpkg") options.name_attribute = "nam\xc3\xa9";
        const auto here = reader.here_listing(files.folder.path(), file, options);
        const auto there = reader.process_listing(files.folder.path(), file, options);
        // Beyond this point either both sides hold a listing or both hold an error, so the
        // branches below can read there after testing here alone.
        ASSERT_EQ(here.has_value(), there.has_value());
        if (here) {
          ASSERT_EQ(there->size(), here->size());
          // The fields are compared one by one first, so that a failure names the field that
          // differs. The comparison of the whole listings after the loop covers what is not listed
          // here. In each pair, a comes from the reader process and b from this process.
          for (std::size_t index = 0; index < here->size(); ++index) {
            const FileHeader& a = (*there)[index];
            const FileHeader& b = (*here)[index];
            EXPECT_EQ(a.name, b.name);
            EXPECT_EQ(a.attributes.size(), b.attributes.size());
            // A difference in the number of attributes is reported above without ending the test,
            // so the loop stops at the shorter list to stay within both.
            for (std::size_t k = 0; k < std::min(a.attributes.size(), b.attributes.size()); ++k) {
              EXPECT_EQ(kel_geometry::debug_text(a.attributes[k].value),
                        kel_geometry::debug_text(b.attributes[k].value));
              EXPECT_EQ(a.attributes[k].value_kind, b.attributes[k].value_kind);
              EXPECT_EQ(kel_geometry::debug_text(a.attributes[k].key),
                        kel_geometry::debug_text(b.attributes[k].key));
            }
            EXPECT_EQ(a.srs.has_value(), b.srs.has_value());
            if (a.srs && b.srs) {
              EXPECT_EQ(a.srs->proj4, b.srs->proj4);
              EXPECT_EQ(a.srs->epsg, b.srs->epsg);
            }
            EXPECT_EQ(a.color.has_value(), b.color.has_value());
            EXPECT_EQ(a.geometry_kind, b.geometry_kind);
            EXPECT_EQ(a.z_axis_type, b.z_axis_type);
            EXPECT_EQ(a.object_start, b.object_start);
          }
          EXPECT_EQ(*there, *here);
        } else {
          // The whole chain of causes is compared, not just the top text, so a cause lost on the
          // way between the processes is noticed.
          EXPECT_EQ(there.error().chain(), here.error().chain());
        }
      }
      // Imports take no geometry kind here, so they run once per file, outside the loop over
      // kinds. The options are none at all, the name "L3" and the name "wells"; a name that a file
      // lacks compares how the two sides answer that.
      for (const std::optional<ReaderImportOptions>& options :
           {std::optional<ReaderImportOptions>(), std::optional(fixtures::options_named("L3")),
            std::optional(fixtures::options_named("wells"))}) {
        SCOPED_TRACE(reader.label + " import of " + file);
        EXPECT_EQ(
            parts_of(
                fixtures::run_import(reader.process_import, files.folder.path(), file, options)),
            parts_of(fixtures::run_import(reader.here_import, files.folder.path(), file, options)));
      }
    }
  }
}

// The comparison above would also pass if both sides converted a name wrongly in the same way.
// This test therefore holds the reader process to the expected names themselves.
TEST(GisReaderProcess, NamesInACodePageOrMatchedByTheirUnicodeCaseAreReadAsThisProcessReadsThem) {
  const WrittenFiles files;
  auto options = gdal_based::new_gdal_header_options(GeometryKind::PointSet);
  const auto latin = gis::shapefile::parse_header(files.folder.path(), "cp1252.shp", options);
  ASSERT_TRUE(latin) << latin.error().text();
  ASSERT_EQ(latin->size(), 1U);
  EXPECT_EQ(latin->front().name,
            "Stra\xc3\x9f"
            "e");
  // The byte 0xDF is the upper half block in the DOS code page of Cyrillic.
  const auto cyrillic = gis::shapefile::parse_header(files.folder.path(), "cp866.shp", options);
  ASSERT_TRUE(cyrillic) << cyrillic.error().text();
  ASSERT_EQ(cyrillic->size(), 1U);
  EXPECT_EQ(cyrillic->front().name,
            "Stra\xe2\x96\x80"
            "e");
  // Set after the two shapefile listings, which use the same options object and have no such
  // field.
  options.name_attribute = "nam\xc3\xa9";
  const auto sites =
      gis::geopackage::parse_geopackage_header(files.folder.path(), "unicode.gpkg", options);
  ASSERT_TRUE(sites) << sites.error().text();
  ASSERT_EQ(sites->size(), 2U);
  EXPECT_EQ(sites->front().name,
            "S\xc3\xbc"
            "d");
}

// PROJ reads its installed data through the import: what it finds there, what is missing and what
// it is refused are what this process's readers find, are missing and are refused.
TEST(GisReaderProcess, ReferenceSystemsNamingPROJsDataAreReadAsThisProcessReadsThem) {
  // An init file entry, a grid by its plain name, a missing grid that the "@" marks as optional,
  // the same grid without the mark, an absolute path and a path that climbs out of its folder.
  // Whether each can be read depends on the PROJ data installed, so the test fixes no outcome and
  // just asks that both sides agree.
  const std::vector<std::string> definitions = {
      "+init=ITRF2014:ITRF2008",
      "+proj=longlat +datum=WGS84 +nadgrids=ntf_r93.gsb +type=crs",
      "+proj=longlat +datum=WGS84 +nadgrids=@missing.gsb +type=crs",
      "+proj=longlat +datum=WGS84 +nadgrids=missing.gsb +type=crs",
      "+proj=longlat +datum=WGS84 +nadgrids=/etc/passwd +type=crs",
      "+proj=longlat +datum=WGS84 +nadgrids=../proj/ntf_r93.gsb +type=crs",
  };
  const auto options = gdal_based::new_gdal_header_options(GeometryKind::PointSet);
  for (std::size_t index = 0; index < definitions.size(); ++index) {
    SCOPED_TRACE(definitions[index]);
    fixtures::TempFolder folder;
    const std::string file = "named" + std::to_string(index) + ".geojson";
    // The GeoJSON is written by hand so that its crs member carries the definition word for word,
    // leaving GDAL to interpret it while the file is read.
    std::ofstream(folder / file)
        << R"({"type":"FeatureCollection","crs":{"type":"name","properties":{"name":")"
        << definitions[index]
        << R"("}},"features":[{"type":"Feature","properties":{"name":"P"},)"
           R"("geometry":{"type":"Point","coordinates":[1,2]}}]})";
    const auto there = gis::shapefile::parse_header(folder.path(), file, options);
    const auto here = gdal_based::shapefile::parse_header(folder.path(), file, options);
    // The message is built just when exactly one side failed: if the reader process succeeded, the
    // error is this process's, otherwise its own. So error() is called on the side that holds one.
    ASSERT_EQ(there.has_value(), here.has_value())
        << (there ? here.error().text() : there.error().text());
    if (!here) {
      EXPECT_EQ(there.error().text(), here.error().text());
    } else {
      EXPECT_EQ(*there, *here);
    }
  }
}

TEST(GisReaderProcess, APositionLineIsTheOneThisProcessReads) {
  fixtures::TempFolder folder;
  fixtures::write_shapefile(folder / "L_P1.shp",
                            fixtures::two_lines_and("LINESTRING (0 0, 3 4, 3 10)"));
  // Feature 9 lies beyond the few lines written, so that a refusal is compared as well as lines
  // that are found.
  for (const std::uint64_t feature : {0, 2, 9}) {
    const auto here = gdal_based::load_position_line((folder / "L_P1.shp").string(), feature);
    const auto there = gis::load_position_line((folder / "L_P1.shp").string(), feature);
    ASSERT_EQ(there.has_value(), here.has_value()) << feature;
    if (!here) {
      EXPECT_EQ(there.error().text(), here.error().text());
      continue;
    }
    EXPECT_EQ(there->segments, here->segments);
    EXPECT_EQ(there->attributes, here->attributes);
  }
}

TEST(GisReaderProcess, RefusalsKeepTheirWordsAndTheirTypes) {
  fixtures::TempFolder folder;
  const auto options = gdal_based::new_gdal_header_options(GeometryKind::MultiLine);
  // GDAL's own refusal of a file that is not there.
  const auto missing = gis::shapefile::parse_header(folder.path(), "missing.shp", options);
  ASSERT_FALSE(missing);
  EXPECT_EQ(
      missing.error().text(),
      gdal_based::shapefile::parse_header(folder.path(), "missing.shp", options).error().text());
  const auto* gdal = missing.error().error_as<gdal_based::GdalError>();
  // Not just the words but the typed error has to survive the way back from the reader process,
  // since callers look for it by type. std::get throws if GdalError holds another kind of failure.
  ASSERT_NE(gdal, nullptr);
  EXPECT_EQ(std::get<gdal_based::gdal_errors::NullPointer>(gdal->error).method, "GDALOpenEx");

  // A table cut short is a damaged file, as the profile scan tells.
  fixtures::write_shapefile(folder / "short.shp", fixtures::two_wells());
  // The header still announces all records, but the last 20 bytes are gone, so the file is shorter
  // than its own header says.
  fs::resize_file(folder / "short.dbf", fs::file_size(folder / "short.dbf") - 20);
  const auto damaged = gis::shapefile::parse_header(
      folder.path(), "short.shp", gdal_based::new_gdal_header_options(GeometryKind::PointSet));
  ASSERT_FALSE(damaged);
  EXPECT_TRUE(gdal_based::is_damaged_file(damaged.error())) << damaged.error().text();

  // The import's own refusal of a found file that links out of its folder comes back as it was.
  fixtures::TempFolder elsewhere;
  fixtures::write_shapefile(elsewhere / "out.shp", fixtures::two_wells());
  // The link itself lies in the folder under an ordinary name, and just its target is outside. The
  // refusal must therefore come from where the link leads, not from the name.
  fs::create_symlink(elsewhere / "out.shp", folder / "link.shp");
  auto open = OpenFolder::open(folder.path());
  ASSERT_TRUE(open);
  const auto linked = gis::shapefile::parse_header_in(*open, "link.shp", options);
  ASSERT_FALSE(linked);
  EXPECT_NE(linked.error().error_as<LinkOutOfFolder>(), nullptr) << linked.error().text();
}

// The readers this process started and has not reaped: none once a work is over.
std::vector<std::string> readers_left() {
  std::vector<std::string> left;
  std::error_code error;
  // Linux lists children per thread, under the thread that started them, so every thread of this
  // process has to be looked at. If the directory cannot be opened, the error code keeps the
  // iterator from throwing and the list stays empty.
  for (const auto& task : fs::directory_iterator("/proc/self/task", error)) {
    std::ifstream children(task.path() / "children");
    for (long child = 0; children >> child;) {
      std::ifstream name_file("/proc/" + std::to_string(child) + "/comm");
      std::string name;
      std::getline(name_file, name);
      // The kernel cuts a name in comm to 15 characters, so this comparison works for a program
      // name no longer than that. Children of other names are passed over.
      if (name == kProgramName) left.push_back(std::to_string(child));
    }
  }
  return left;
}

// Small enough that a misbehaving reader meets a bound within seconds. The numbers come back in
// the expected refusals: 1 s of processor time, 2^30 bytes as 1024 MiB, and the stall of 1500 ms
// as 2 s in whole seconds.
ReaderBounds tight_bounds() {
  ReaderBounds bounds = bounds_for(0);
  bounds.processor_seconds = 1;
  bounds.memory_bytes = std::uint64_t{1} << 30;
  bounds.stall = std::chrono::milliseconds(1500);
  return bounds;
}

std::expected<WorkResult, kel_geometry::ErrorReport> run_probe_work(Probe probe) {
  GisWork work;
  work.task = Task::probe;
  work.folder = "/nowhere";
  work.file_name = "probed.gpkg";
  // A probe reads no file, so the field for the feature index carries the number of the probe
  // instead. The folder need not exist, and the file name matters because the refusals have to
  // quote it.
  work.feature_idx = static_cast<std::uint64_t>(probe);
  static const CollectionOpener opener = [](const kel_geometry::GeometryDescription& description,
                                            std::vector<kel_geometry::GeometryProperty> properties)
      -> std::expected<kel_geometry::GeometryCollection*, kel_geometry::ErrorReport> {
    // The opener returns a bare pointer, so the geometry has to live on after the call. It stays
    // valid until the next opening on the same thread, when emplace destroys it and builds a new
    // one in its place.
    thread_local std::optional<kel_geometry::SubdividedGeometry> opened;
    opened.emplace(description, std::move(properties));
    return &*opened;
  };
  return run_gis_work(work, tight_bounds(), &opener, KQ_GIS_READER_PROBES);
}

std::string probe_refusal(Probe probe) {
  auto done = run_probe_work(probe);
  return done ? std::string("done") : done.error().text();
}

TEST(GisReaderProcess, AReaderThatMisbehavesCostsItsFileAloneWithATextNamingIt) {
  struct Case {
    Probe probe;
    std::string refusal;
  };
  // The texts are compared whole, so a change to the wording or to a number in tight_bounds has to
  // be made here as well. A reader that falls silent halfway through a message gets the same text
  // as one that sends nothing.
  std::vector<Case> cases = {
      {Probe::spin,
       "probed.gpkg is not read within the import's bounds: it took more processor time than 1 s"},
      {Probe::stop, "reading probed.gpkg stopped: the GIS reader did no work for 2 s"},
      {Probe::half_message, "reading probed.gpkg stopped: the GIS reader did no work for 2 s"},
      {Probe::crash, "probed.gpkg is damaged: reading it ended the GIS reader (SIGSEGV)"},
      {Probe::killed_midway, "probed.gpkg is damaged: reading it ended the GIS reader (SIGKILL)"},
      {Probe::unknown_message,
       "probed.gpkg is damaged: reading it made the GIS reader send a malformed reply (a message "
       "of kind 999)"},
      {Probe::oversized_message,
       "probed.gpkg is damaged: reading it made the GIS reader send a malformed reply (a message "
       "past the largest)"},
      {Probe::wrong_header,
       "probed.gpkg is damaged: reading it made the GIS reader send a malformed reply (a header "
       "cut short or of a kind that is none)"},
      {Probe::stray_segment,
       "probed.gpkg is damaged: reading it made the GIS reader send a malformed reply (a segment "
       "to point 5 of 1)"},
  };
  // The sanitizer's address space cannot be limited; its own tests of memory stand for it.
  if (!kel_helper::kAddressSanitizer) {
    cases.push_back({Probe::exhaust_memory,
                     "probed.gpkg is not read within the import's bounds: it took more memory "
                     "than 1024 MiB"});
  }
  for (const Case& probe : cases) {
    const auto done = run_probe_work(probe.probe);
    ASSERT_FALSE(done) << probe.refusal;
    EXPECT_EQ(done.error().text(), probe.refusal);
    // Each is the file's own failure, which leaves every other file to be read.
    EXPECT_TRUE(gis::is_unread_within_bounds(done.error())) << probe.refusal;
    // Checked after every probe, not once at the end, so that a reader left running or not reaped
    // is blamed on the case that left it.
    EXPECT_EQ(readers_left(), std::vector<std::string>{});
  }
}

TEST(GisReaderProcess, TheReaderOpensNothingAndConnectsNowhereItself) {
  // The first two probes fail inside the reader with the system's text for EPERM. The third asks
  // the import for a path outside the folder, and the import's reason comes back through GDAL as a
  // failed GDALOpenEx.
  EXPECT_EQ(probe_refusal(Probe::open_file), "open: Operation not permitted");
  EXPECT_EQ(probe_refusal(Probe::connect), "socket: Operation not permitted");
  EXPECT_EQ(probe_refusal(Probe::ask_outside),
            "GDAL method 'GDALOpenEx' returned a NULL pointer. Error msg: '/etc/passwd: the file "
            "is not one this import reads'");
}

}  // namespace
}  // namespace kel_parsers::gis_reader
