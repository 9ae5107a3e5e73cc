// Hostile folders for the GDAL-based readers: side files that link out of the folder, FIFOs under
// the names of main and side files. Each is refused with a clear error in bounded time; real
// shapefiles, upper-case ones and main files chosen through a link keep working.
#include <gtest/gtest.h>

#include <filesystem>

#include "fixtures.hpp"
#include "kel_parsers/gdal_based/geopackage.hpp"
#include "kel_parsers/gdal_based/merge_shapefile_parser.hpp"
#include "kel_parsers/gdal_based/shapefile.hpp"
#include "kel_parsers/gdal_based/shapefile_collection.hpp"
#include "kel_testing/fifo_wait.hpp"
#include "reader_support.hpp"

namespace kel_parsers::gdal_based {
namespace {

namespace fs = std::filesystem;
using kel_geometry::AttributeKey;
using kel_geometry::AttributeList;
using testing::Layer;

Layer wells(int lanes) {
  return {"wells",
          wkbPoint,
          25832,
          {{"lanes", OFTInteger}},
          {{"POINT (1 2)", {lanes}}, {"POINT (3 4)", {lanes + 1}}}};
}

AttributeList lanes(int value) {
  return {{AttributeKey::custom("lanes"), std::int64_t{value}}};
}

std::string refusal(const std::string& text) {
  return "invalid file : '" + text + "'";
}

class ConfinedDatasets : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(folder());
    fs::create_directory(elsewhere());
  }
  fs::path folder() const { return root_ / "survey"; }
  fs::path elsewhere() const { return root_ / "elsewhere"; }

  testing::ImportRun import(const std::string& file) const {
    return testing::run_import(shapefile::import_shapefile, folder(), file, std::nullopt);
  }
  std::string header_error(const std::string& file) const {
    auto listed = shapefile::parse_header(folder(), file,
                                          new_gdal_header_options(GdalGeometryKind::PointSet));
    return listed ? "ok" : listed.error().text();
  }

  // A FIFO in place of `name`, whether or not a file of that name was written.
  fs::path fifo(const std::string& name) const {
    const fs::path path = folder() / name;
    fs::remove(path);
    EXPECT_TRUE(kel_testing::make_fifo(path)) << path;
    return path;
  }

  testing::TempFolder root_;
};

TEST_F(ConfinedDatasets, ADbfLinkedOutOfTheFolderIsRefusedAndNoneOfItsValuesRead) {
  testing::write_shapefile(folder() / "wells.shp", wells(1));
  testing::write_shapefile(elsewhere() / "wells.shp", wells(99));
  fs::remove(folder() / "wells.dbf");
  fs::create_symlink(elsewhere() / "wells.dbf", folder() / "wells.dbf");
  const std::string expected = refusal("wells.dbf is outside the folder of its file");

  const testing::ImportRun run = import("wells.shp");
  EXPECT_EQ(run.error(), expected);
  EXPECT_FALSE(run.collection.has_value());
  EXPECT_EQ(header_error("wells.shp"), expected);
  const testing::ImportRun merged =
      testing::run_import(merge_shapefile_parser::import_merged_shapefile, folder(), "wells.shp",
                          testing::options_named("cloud"));
  EXPECT_EQ(merged.error(), expected);
  EXPECT_FALSE(merged.collection.has_value());
  const auto collection_header = shapefile_collection::parse_header(
      folder(), "wells.shp", new_gdal_header_options(GdalGeometryKind::PointSet));
  ASSERT_FALSE(collection_header.has_value());
  EXPECT_EQ(collection_header.error().text(), expected);
}

// The main file is the user's choice: a link to it (a large file kept on another disk) is followed
// to the real file, whose own folder holds the side files GDAL reads, and confines them.
TEST_F(ConfinedDatasets, AMainFileLinkedFromElsewhereIsReadWithTheFilesBesideTheRealFile) {
  testing::write_shapefile(elsewhere() / "wells.shp", wells(99));
  testing::write_vector_file(elsewhere() / "sites.gpkg", "GPKG", {wells(1)});
  fs::create_symlink(elsewhere() / "wells.shp", folder() / "chosen.shp");
  fs::create_symlink(elsewhere() / "sites.gpkg", folder() / "sites.gpkg");
  const testing::ImportRun run = import("chosen.shp");
  ASSERT_TRUE(run.result.has_value()) << run.error();
  EXPECT_EQ(run.collection->header.attributes, lanes(99));
  EXPECT_EQ(header_error("chosen.shp"), "ok");
  const auto package = geopackage::parse_geopackage_header(
      folder(), "sites.gpkg", new_gdal_header_options(GdalGeometryKind::PointSet));
  ASSERT_TRUE(package.has_value()) << package.error().text();
  EXPECT_EQ(package->size(), 2u);

  // A side file beside the real file is still confined to the real file's folder.
  const fs::path third = root_ / "third";
  fs::create_directory(third);
  testing::write_shapefile(third / "wells.shp", wells(7));
  fs::remove(elsewhere() / "wells.dbf");
  fs::create_symlink(third / "wells.dbf", elsewhere() / "wells.dbf");
  EXPECT_EQ(import("chosen.shp").error(), refusal("wells.dbf is outside the folder of its file"));
  EXPECT_EQ(header_error("chosen.shp"), refusal("wells.dbf is outside the folder of its file"));
  // A link that leads to no file at all.
  fs::create_symlink(elsewhere() / "gone.shp", folder() / "gone.shp");
  EXPECT_EQ(import("gone.shp").error(), refusal((folder() / "gone.shp").string() + " not found"));
}

TEST_F(ConfinedDatasets, UpperCaseShapefilesAndLinksInsideTheFolderKeepWorking) {
  fs::create_directory(folder() / "data");
  testing::write_shapefile(folder() / "data" / "wells.shp", wells(5));
  testing::write_shapefile(folder() / "upper.shp", wells(7));
  for (const char* extension : {"shp", "shx", "dbf", "prj"}) {
    std::string upper(extension);
    for (char& c : upper) c = static_cast<char>(c - 'a' + 'A');
    fs::rename(folder() / (std::string("upper.") + extension), folder() / ("UPPER." + upper));
    fs::create_symlink(fs::path("data") / (std::string("wells.") + extension),
                       folder() / (std::string("linked.") + extension));
  }
  for (const auto& [file, value] : {std::pair{"UPPER.SHP", 7}, std::pair{"linked.shp", 5}}) {
    const testing::ImportRun run = import(file);
    ASSERT_TRUE(run.result.has_value()) << file << ": " << run.error();
    EXPECT_EQ(run.collection->header.attributes, lanes(value)) << file;
    EXPECT_EQ(header_error(file), "ok") << file;
  }
}

TEST_F(ConfinedDatasets, FifoSideFilesEndWithAClearErrorInBoundedTime) {
  for (const char* name : {"wells.prj", "wells.dbf", "wells.shx", "wells.cpg", "wells.PRJ",
                           "wells.SHX", "wells.qix", "wells.sbn", "wells.shp.xml"}) {
    SCOPED_TRACE(name);
    fs::remove_all(folder());
    fs::create_directory(folder());
    testing::write_shapefile(folder() / "wells.shp", wells(1));
    const fs::path pipe = fifo(name);
    testing::ImportRun run;
    std::string header;
    ASSERT_TRUE(kel_testing::ends_within(kel_testing::kFifoBound, {pipe}, [&] {
      run = import("wells.shp");
      header = header_error("wells.shp");
    }));
    EXPECT_EQ(run.error(), refusal(pipe.string() + " is no file!"));
    EXPECT_EQ(header, refusal(pipe.string() + " is no file!"));
  }
}

// Names the driver never builds are never opened: a FIFO under one is no obstacle.
TEST_F(ConfinedDatasets, AFifoUnderAnotherSpellingIsNeverOpened) {
  testing::write_shapefile(folder() / "wells.shp", wells(1));
  const fs::path pipe = fifo("wells.Dbf");
  testing::ImportRun run;
  ASSERT_TRUE(kel_testing::ends_within(kel_testing::kFifoBound, {pipe},
                                       [&] { run = import("wells.shp"); }));
  ASSERT_TRUE(run.result.has_value()) << run.error();
  EXPECT_EQ(run.collection->header.attributes, lanes(1));
}

TEST_F(ConfinedDatasets, FifoMainFilesAndGeoPackageJournalsEndWithAClearError) {
  testing::write_vector_file(folder() / "sites.gpkg", "GPKG", {wells(1)});
  const fs::path journal = fifo("sites.gpkg-journal");
  const fs::path shapefile = fifo("pipe.shp");
  const fs::path package = fifo("pipe.gpkg");
  std::vector<std::string> errors;
  ASSERT_TRUE(kel_testing::ends_within(kel_testing::kFifoBound, {journal, shapefile, package}, [&] {
    errors.push_back(import("pipe.shp").error());
    errors.push_back(header_error("pipe.shp"));
    for (const char* file : {"pipe.gpkg", "sites.gpkg"}) {
      errors.push_back(
          testing::run_import(geopackage::import_geopackage, folder(), file, std::nullopt).error());
    }
  }));
  EXPECT_EQ(errors, (std::vector<std::string>{refusal(shapefile.string() + " is no file!"),
                                              refusal(shapefile.string() + " is no file!"),
                                              refusal(package.string() + " is no file!"),
                                              refusal(journal.string() + " is no file!")}));
}

}  // namespace
}  // namespace kel_parsers::gdal_based
