// PROJ's data as the readers serve it: the folder PROJ was given as its installed data (here a
// copy of its database, set up by PROJ_DATA before PROJ is first used), not its user data folder,
// and nothing a link there leads to outside it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fixtures.hpp"
#include "kel_parsers/gdal_based/geopackage.hpp"
#include "kel_parsers/gdal_based/shapefile.hpp"
#include "kel_testing/folder_openings.hpp"
#include "reader_support.hpp"

namespace kel_parsers::confinement {
namespace {

namespace fs = std::filesystem;
namespace fixtures = gdal_based::testing;

// The folders PROJ is given before the program first uses it: its installed data, holding its
// database and a link to a grid elsewhere, and its user data folder, holding a grid.
struct ProjFolders {
  ProjFolders() {
    fs::create_directories(data());
    fs::create_directories(user());
    fs::create_directories(elsewhere());
    fs::copy_file(fs::path(PROJ_DATABASE), data() / "proj.db");
    std::ofstream(elsewhere() / "grid.gsb") << "not a grid\n";
    fs::create_symlink(elsewhere() / "grid.gsb", data() / "linked.gsb");
    std::ofstream(user() / "user.gsb") << "not a grid\n";
    setenv("PROJ_DATA", data().c_str(), 1);
    setenv("PROJ_USER_WRITABLE_DIRECTORY", user().c_str(), 1);
  }
  fs::path data() const { return root.path() / "data"; }
  fs::path user() const { return root.path() / "user"; }
  fs::path elsewhere() const { return root.path() / "elsewhere"; }

  fixtures::TempFolder root;
};

const ProjFolders& proj_folders() {
  static const ProjFolders folders;
  return folders;
}

// Before main, and so before anything of GDAL or PROJ.
const bool kFoldersSet = (proj_folders(), true);

std::string named_by(const std::string& definition) {
  return R"({"type":"FeatureCollection","crs":{"type":"name","properties":{"name":")" + definition +
         R"("}},"features":[{"type":"Feature","properties":{},)"
         R"("geometry":{"type":"Point","coordinates":[1,2]}}]})";
}

// The header's error (or "listed") and the import's (or "imported") for `content`.
std::vector<std::string> read_through_readers(const fs::path& folder, const std::string& content) {
  std::ofstream(folder / "named.geojson") << content;
  const auto listed = gdal_based::geopackage::parse_geopackage_header(
      folder, "named.geojson",
      gdal_based::new_gdal_header_options(gdal_based::GdalGeometryKind::PointSet));
  const fixtures::ImportRun run = fixtures::run_import(gdal_based::shapefile::import_shapefile,
                                                       folder, "named.geojson", std::nullopt);
  return {listed ? "listed" : listed.error().text(), run.result ? "imported" : run.error()};
}

TEST(ProjInstalledData, ItsUserDataFolderIsNotServed) {
  ASSERT_TRUE(kFoldersSet);
  fixtures::TempFolder folder;
  kel_testing::FolderOpenings openings(proj_folders().user());
  static_cast<void>(read_through_readers(
      folder.path(), named_by("+proj=longlat +datum=WGS84 +nadgrids=user.gsb +type=crs")));
  EXPECT_EQ(openings.take(), std::vector<std::string>{});
}

TEST(ProjInstalledData, ALinkThereToAFileElsewhereIsRefused) {
  ASSERT_TRUE(kFoldersSet);
  fixtures::TempFolder folder;
  kel_testing::FolderOpenings openings(proj_folders().elsewhere());
  const std::string refusal =
      "the `crs` of named.geojson names the file linked.gsb, which is not read";
  EXPECT_EQ(
      read_through_readers(folder.path(),
                           named_by("+proj=longlat +datum=WGS84 +nadgrids=linked.gsb +type=crs")),
      (std::vector<std::string>{refusal, refusal}));
  EXPECT_EQ(openings.take(), std::vector<std::string>{});
}

}  // namespace
}  // namespace kel_parsers::confinement
