// Hostile folders for the GDAL-based readers: side files that link out of the folder, FIFOs under
// the names of main and side files. Each is refused with a clear error in bounded time; real
// shapefiles, upper-case ones and main files chosen through a link keep working.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>

#include "fixtures.hpp"
#include "kel_parsers/gdal_based/geopackage.hpp"
#include "kel_parsers/gdal_based/merge_shapefile_parser.hpp"
#include "kel_parsers/gdal_based/shapefile.hpp"
#include "kel_parsers/gdal_based/shapefile_collection.hpp"
#include "kel_testing/fifo_wait.hpp"
#include "kel_testing/folder_openings.hpp"
#include "reader_support.hpp"

namespace kel_parsers::gdal_based {
namespace {

namespace fs = std::filesystem;
using kel_geometry::AttributeKey;
using kel_geometry::AttributeList;
using testing::Layer;
using testing::two_wells;

AttributeList lanes(int value) {
  return {{AttributeKey::custom("lanes"), std::int64_t{value}}};
}

std::string refusal(const std::string& text) {
  return "invalid file : '" + text + "'";
}

std::string link_refusal(const std::string& name) {
  return refusal(name + " is a symbolic link, which is not followed");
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
  testing::write_shapefile(folder() / "wells.shp", two_wells(1));
  testing::write_shapefile(elsewhere() / "wells.shp", two_wells(99));
  fs::remove(folder() / "wells.dbf");
  fs::create_symlink(elsewhere() / "wells.dbf", folder() / "wells.dbf");
  const std::string expected = link_refusal("wells.dbf");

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

// A link beside a main file is refused for what it is, wherever it leads: to a file beside it,
// to nothing, or to a FIFO.
TEST_F(ConfinedDatasets, ALinkBesideAMainFileIsRefusedAsALink) {
  testing::write_shapefile(folder() / "wells.shp", two_wells(1));
  testing::write_vector_file(folder() / "sites.gpkg", "GPKG", {two_wells(1)});
  fs::rename(folder() / "wells.dbf", folder() / "keep.dbf");
  ASSERT_TRUE(kel_testing::make_fifo(folder() / "pipe"));
  for (const char* target : {"keep.dbf", "gone.dbf", "pipe"}) {
    SCOPED_TRACE(target);
    fs::remove(folder() / "wells.dbf");
    fs::create_symlink(target, folder() / "wells.dbf");
    EXPECT_EQ(import("wells.shp").error(), link_refusal("wells.dbf"));
    EXPECT_EQ(header_error("wells.shp"), link_refusal("wells.dbf"));
  }
  fs::create_symlink("pipe", folder() / "sites.gpkg-journal");
  EXPECT_EQ(testing::run_import(geopackage::import_geopackage, folder(), "sites.gpkg", std::nullopt)
                .error(),
            link_refusal("sites.gpkg-journal"));
}

// A main file is read where a link to it leads only inside the folder it was found in, with the
// side files beside the real file, which stay confined to that folder. The import driver follows
// the link of a file the user chose before it calls a reader.
TEST_F(ConfinedDatasets, AMainFileLinkedInsideTheFolderIsReadWithTheFilesBesideTheRealFile) {
  fs::create_directory(folder() / "data");
  testing::write_shapefile(folder() / "data" / "wells.shp", two_wells(5));
  testing::write_vector_file(folder() / "data" / "sites.gpkg", "GPKG", {two_wells(1)});
  fs::create_symlink(fs::path("data") / "wells.shp", folder() / "chosen.shp");
  fs::create_symlink(folder() / "data" / "wells.shp", folder() / "absolute.shp");
  fs::create_symlink(fs::path("data") / "sites.gpkg", folder() / "sites.gpkg");
  for (const char* file : {"chosen.shp", "absolute.shp"}) {
    const testing::ImportRun run = import(file);
    ASSERT_TRUE(run.result.has_value()) << file << ": " << run.error();
    EXPECT_EQ(run.collection->header.attributes, lanes(5)) << file;
    EXPECT_EQ(header_error(file), "ok") << file;
  }
  const auto package = geopackage::parse_geopackage_header(
      folder(), "sites.gpkg", new_gdal_header_options(GdalGeometryKind::PointSet));
  ASSERT_TRUE(package.has_value()) << package.error().text();
  EXPECT_EQ(package->size(), 2u);

  testing::write_shapefile(elsewhere() / "wells.shp", two_wells(7));
  fs::remove(folder() / "data" / "wells.dbf");
  fs::create_symlink(elsewhere() / "wells.dbf", folder() / "data" / "wells.dbf");
  EXPECT_EQ(import("chosen.shp").error(), link_refusal("wells.dbf"));
  EXPECT_EQ(header_error("chosen.shp"), link_refusal("wells.dbf"));
}

// A link that leads out of the folder, directly or through a linked folder, is never followed,
// and nothing out there is opened.
TEST_F(ConfinedDatasets, AMainFileLinkedOutOfTheFolderIsRefusedAndNothingThereOpened) {
  testing::write_shapefile(elsewhere() / "wells.shp", two_wells(99));
  testing::write_vector_file(elsewhere() / "sites.gpkg", "GPKG", {two_wells(99)});
  fs::create_symlink(elsewhere() / "wells.shp", folder() / "direct.shp");
  fs::create_directory_symlink(elsewhere(), folder() / "linked");
  fs::create_symlink(fs::path("linked") / "wells.shp", folder() / "through.shp");
  fs::create_symlink(elsewhere() / "sites.gpkg", folder() / "sites.gpkg");
  kel_testing::FolderOpenings openings(elsewhere());
  for (const char* file : {"direct.shp", "through.shp"}) {
    const std::string expected =
        refusal(std::string(file) +
                " is a link to a file outside the chosen folder, which is not followed");
    EXPECT_EQ(import(file).error(), expected);
    EXPECT_EQ(header_error(file), expected);
  }
  EXPECT_EQ(testing::run_import(geopackage::import_geopackage, folder(), "sites.gpkg", std::nullopt)
                .error(),
            refusal("sites.gpkg is a link to a file outside the chosen folder, which is not "
                    "followed"));
  EXPECT_EQ(openings.take(), std::vector<std::string>{});
  fs::create_symlink(elsewhere() / "gone.shp", folder() / "gone.shp");
  EXPECT_EQ(import("gone.shp").error(), refusal((folder() / "gone.shp").string() + " not found"));
}

TEST_F(ConfinedDatasets, UpperCaseShapefilesAndLinksInsideTheFolderKeepWorking) {
  fs::create_directory(folder() / "data");
  testing::write_shapefile(folder() / "data" / "wells.shp", two_wells(5));
  testing::write_shapefile(folder() / "upper.shp", two_wells(7));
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

// "written" with the lower-case extension of `name`, as GDAL's MapInfo driver writes its files.
std::string written_name(const std::string& name) {
  std::string extension = fs::path(name).extension().string();
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return "written" + extension;
}

// GDAL's MapInfo driver finds a table's files in any letter case (it lists the folder for a name
// it does not find as spelled); the readers open each below the folder, as any side file, and the
// table is read whole. A link among them is not followed, in any case.
TEST_F(ConfinedDatasets, MapInfoFilesInAnyLetterCaseAreReadAndLinksAmongThemRefused) {
  // A fresh folder holding the table `table` with its parts under the names `parts`.
  const auto write_table = [&](const std::string& table, const std::vector<std::string>& parts) {
    fs::remove_all(folder());
    fs::create_directory(folder());
    const std::string written = written_name(table);
    testing::write_vector_file(folder() / written, "MapInfo File", {two_wells(3)});
    fs::rename(folder() / written, folder() / table);
    for (const std::string& part : parts)
      fs::rename(folder() / written_name(part), folder() / part);
  };
  const std::pair<std::string, std::vector<std::string>> tables[] = {
      {"faults.tab", {"Faults.Dat", "Faults.map", "faults.ID"}},
      {"faults.tab", {"FAULTS.DAT", "FAULTS.MAP", "FAULTS.ID"}},
      {"FAULTS.TAB", {"faults.dat", "Faults.Map", "faults.id"}},
      {"Faults.Tab", {"faults.DAT", "FAULTS.map", "fAULTS.iD"}},
      {"faults.mif", {"Faults.Mid"}},
  };
  for (const auto& [table, parts] : tables) {
    SCOPED_TRACE(table + " " + parts.front());
    write_table(table, parts);
    const testing::ImportRun run = import(table);
    ASSERT_TRUE(run.result.has_value()) << run.error();
    EXPECT_EQ(run.collection->header.attributes, lanes(3));
    auto listed = shapefile::parse_header(folder(), table,
                                          new_gdal_header_options(GdalGeometryKind::PointSet));
    ASSERT_TRUE(listed.has_value()) << listed.error().text();
    EXPECT_EQ(listed->size(), 2u);
  }

  // Without its geometry files the table is one of attributes alone, which the driver finds out
  // by looking for them in every case there is, walking up the path to the folder.
  write_table("faults.tab", {"faults.dat"});
  fs::remove(folder() / "written.map");
  fs::remove(folder() / "written.id");
  EXPECT_EQ(header_error("faults.tab"), "ok");

  write_table("faults.tab", {"faults.map", "faults.id"});
  fs::create_directory(folder() / "data");
  fs::rename(folder() / "written.dat", folder() / "data" / "faults.dat");
  fs::create_symlink(fs::path("data") / "faults.dat", folder() / "Faults.Dat");
  EXPECT_EQ(import("faults.tab").error(), link_refusal("Faults.Dat"));
  EXPECT_EQ(header_error("faults.tab"), link_refusal("Faults.Dat"));
}

TEST_F(ConfinedDatasets, FifoSideFilesEndWithAClearErrorInBoundedTime) {
  for (const char* name : {"wells.prj", "wells.dbf", "wells.shx", "wells.cpg", "wells.PRJ",
                           "wells.SHX", "wells.qix", "wells.sbn", "wells.shp.xml"}) {
    SCOPED_TRACE(name);
    fs::remove_all(folder());
    fs::create_directory(folder());
    testing::write_shapefile(folder() / "wells.shp", two_wells(1));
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
  testing::write_shapefile(folder() / "wells.shp", two_wells(1));
  const fs::path pipe = fifo("wells.Dbf");
  testing::ImportRun run;
  ASSERT_TRUE(kel_testing::ends_within(kel_testing::kFifoBound, {pipe},
                                       [&] { run = import("wells.shp"); }));
  ASSERT_TRUE(run.result.has_value()) << run.error();
  EXPECT_EQ(run.collection->header.attributes, lanes(1));
}

TEST_F(ConfinedDatasets, FifoMainFilesAndGeoPackageJournalsEndWithAClearError) {
  testing::write_vector_file(folder() / "sites.gpkg", "GPKG", {two_wells(1)});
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
