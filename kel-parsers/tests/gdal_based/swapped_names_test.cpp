// Every file GDAL reads for a shapefile or a GeoPackage, swapped again and again for a link to a
// file outside the folder while the readers read: whatever the timing, no file out there is ever
// opened (watched with inotify), also where a system call filter takes openat2 away.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

#include "fixtures.hpp"
#include "kel_parsers/gdal_based/geopackage.hpp"
#include "kel_parsers/gdal_based/shapefile.hpp"
#include "kel_testing/folder_openings.hpp"
#include "kel_testing/name_swaps.hpp"
#include "kel_testing/sanitizers.hpp"
#include "reader_support.hpp"

namespace kel_parsers::gdal_based {
namespace {

namespace fs = std::filesystem;

// The names GDAL reads for wells.shp and sites.gpkg, the main files included.
constexpr const char* kNames[] = {"wells.shp",  "wells.shx",          "wells.dbf",
                                  "wells.prj",  "wells.cpg",          "wells.qix",
                                  "wells.sbn",  "wells.sbx",          "wells.shp.xml",
                                  "sites.gpkg", "sites.gpkg-journal", "sites.gpkg-wal"};

// Under AddressSanitizer, which makes each reading several times slower, a quarter: that build
// looks for memory faults, the others for a reading that slips through.
constexpr int kImports = kel_testing::kAddressSanitizer ? 500 : 2000;

class SwappedNames : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const fs::path& at : {folder(), kept(), elsewhere()}) fs::create_directory(at);
    testing::write_shapefile(kept() / "wells.shp", testing::two_wells(1));
    testing::write_vector_file(kept() / "sites.gpkg", "GPKG", {testing::two_wells(1)});
    testing::write_shapefile(elsewhere() / "wells.shp", testing::two_wells(99));
    testing::write_vector_file(elsewhere() / "sites.gpkg", "GPKG", {testing::two_wells(99)});
    for (const char* name : kNames) {
      if (!fs::exists(elsewhere() / name)) std::ofstream(elsewhere() / name) << "outside";
      if (fs::exists(kept() / name)) fs::create_hard_link(kept() / name, folder() / name);
    }
  }

  fs::path folder() const { return root_ / "survey"; }
  // The folder's own files, on its disk, from which the swaps put them back.
  fs::path kept() const { return root_ / "kept"; }
  fs::path elsewhere() const { return root_ / "elsewhere"; }

  // What went wrong in kImports readings against the swaps: an outside file opened, or values
  // that are not the folder's.
  std::vector<std::string> read_while_swapped() const {
    std::vector<kel_testing::NameSwap> swaps;
    for (const char* name : kNames) {
      std::optional<fs::path> inside;
      if (fs::exists(kept() / name)) inside = kept() / name;
      swaps.push_back({name, elsewhere() / name, inside});
    }
    kel_testing::FolderOpenings openings(elsewhere());
    std::vector<std::string> wrong;
    const kel_testing::NameSwapper swapper(folder(), std::move(swaps));
    for (int i = 0; i < kImports; ++i) {
      if (i % 40 == 39) {
        const auto listed = geopackage::parse_geopackage_header(
            folder(), "sites.gpkg", new_gdal_header_options(GdalGeometryKind::PointSet));
        if (listed && (listed->size() != 2 || listed->at(0).attributes.at(0).value !=
                                                  kel_geometry::AttributeValue(std::int64_t{1}))) {
          wrong.push_back("sites.gpkg: values not the folder's");
        }
        continue;
      }
      const auto listed = shapefile::parse_header(
          folder(), "wells.shp", new_gdal_header_options(GdalGeometryKind::PointSet));
      if (listed && (listed->size() != 2 || listed->at(0).attributes.at(0).value !=
                                                kel_geometry::AttributeValue(std::int64_t{1}))) {
        wrong.push_back("wells.shp: values not the folder's");
      }
    }
    if (swapper.rounds() == 0) wrong.push_back("no name was swapped");
    for (const std::string& opened : openings.take()) wrong.push_back("opened outside: " + opened);
    return wrong;
  }

  testing::TempFolder root_;
};

TEST_F(SwappedNames, NoFileOutsideTheFolderIsEverRead) {
  EXPECT_EQ(read_while_swapped(), std::vector<std::string>{});
}

// Kernels before 5.6, and container filters written before openat2 existed, leave the opening to
// steps that refuse links one name at a time.
TEST_F(SwappedNames, NoFileOutsideTheFolderIsEverReadWithoutOpenat2) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        if (!kel_testing::refuse_openat2()) std::_Exit(2);
        const std::vector<std::string> wrong = read_while_swapped();
        for (const std::string& text : wrong) std::cerr << text << "\n";
        std::_Exit(wrong.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace kel_parsers::gdal_based
