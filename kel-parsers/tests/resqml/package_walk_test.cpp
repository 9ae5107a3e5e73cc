// Whole packages read into the object map: archives written by the test through libzip, and the
// public sample package read in place.
#include <gtest/gtest.h>

#include <fstream>

#include "kel_parsers/resqml/package.hpp"
#include "kel_testing/temporary_directory.hpp"
#include "package_files.hpp"

namespace kel_parsers::resqml {
namespace {

using test::ObjectPart;
using test::ZipEntry;

constexpr std::string_view kOther = "bbbbbbbb-0000-0000-0000-000000000001";

Uuid uuid_of(std::string_view text) {
  return *parse_uuid(text);
}

class PackageWalk : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = kel_testing::TemporaryDirectory::create("resqml-walk");
    ASSERT_TRUE(made);
    folder_.emplace(std::move(*made));
  }
  std::string outcome(const std::vector<ZipEntry>& entries) {
    test::write_zip(folder_->path() / "p.epc", entries);
    auto map = from_epc(folder_->path(), "p.epc");
    return map ? "ok " + std::to_string(map->size()) : map.error().text();
  }
  std::optional<kel_testing::TemporaryDirectory> folder_;
};

ObjectPart crs(std::string_view uuid = test::kCrsUuid, std::uint16_t epsg = 23031) {
  return {"LocalDepth3dCrs",
          std::string(uuid),
          test::depth_crs_xml(uuid, epsg),
          {"_" + std::string(kOther)}};
}

TEST_F(PackageWalk, ReadsEveryListedObjectWithItsRelationships) {
  test::write_zip(folder_->path() / "p.epc",
                  test::package_entries({crs(),
                                         {"HorizonInterpretation",
                                          std::string(kOther),
                                          test::interpretation_xml(kOther),
                                          {"Hdf5File"}}}));
  const auto map = from_epc(folder_->path(), "p.epc");
  ASSERT_TRUE(map) << map.error().text();
  ASSERT_EQ(map->size(), 2u);
  const auto& depth = map->at(uuid_of(test::kCrsUuid));
  EXPECT_TRUE(std::holds_alternative<LocalDepth3dCrs>(depth.object));
  ASSERT_EQ(depth.relationships.size(), 1u);
  EXPECT_EQ(depth.relationships[0].id.uuid(), uuid_of(kOther));
  EXPECT_TRUE(std::holds_alternative<HorizonInterpretation>(map->at(uuid_of(kOther)).object));
}

TEST_F(PackageWalk, OutcomesOfMalformedPackages) {
  const ObjectPart part = crs();
  const std::string name = test::part_name(part);
  const auto listing = [&](std::vector<std::pair<std::string, std::string>> overrides) {
    return ZipEntry{"[Content_Types].xml", test::content_types(overrides)};
  };
  const ZipEntry object{name, part.xml};
  const ZipEntry rels{"_rels/" + name + ".rels", test::relationships({"_" + std::string(kOther)})};
  const std::string resqml = test::resqml_content_type("LocalDepth3dCrs");
  struct Case {
    const char* name;
    std::vector<ZipEntry> entries;
    std::string outcome;
  };
  const std::vector<Case> cases = {
      {"complete", {listing({{"/" + name, resqml}}), object, rels}, "ok 1"},
      {"no content types", {object, rels}, "No such file: [Content_Types].xml"},
      {"listed part missing", {listing({{"/" + name, resqml}}), rels}, "No such file: " + name},
      {"other part missing",
       {listing({{"/docProps/core.xml", "application/xml"}})},
       "No such file: docProps/core.xml"},
      {"other part present",
       {listing({{"/docProps/core.xml", "application/xml"}}), {"docProps/core.xml", "<x/>"}},
       "ok 0"},
      {"relationships missing",
       {listing({{"/" + name, resqml}}), object},
       "No such file: _rels/" + name + ".rels"},
      {"part name case differs",
       {listing({{"/" + name, resqml}}), {"OBJ" + name.substr(3), part.xml}, rels},
       "No such file: " + name},
      {"version without minor",
       {listing({{"/" + name, "application/x-resqml+xml;version=2;type=obj_X"}})},
       "Unknown mime format"},
      {"Energistics part with a bare mime",
       {listing({{"/proxy.xml", "application/x-eml+xml"}, {"/" + name, resqml}}),
        {"proxy.xml", "<p/>"},
        object,
        rels},
       "ok 1"},
      {"Energistics part with spaced parameters",
       {listing({{"/proxy.xml",
                  "application/x-eml+xml; version=2.0; type=obj_EpcExternalPartReference"},
                 {"/" + name, resqml}}),
        {"proxy.xml", "<p/>"},
        object,
        rels},
       "ok 1"},
      {"unknown object type skipped",
       {listing({{"/" + name, test::resqml_content_type("WellboreFeature")}}), object},
       "ok 0"},
      {"empty part name", {listing({{"", resqml}})}, "Invalid part name: "},
      {"malformed object", {listing({{"/" + name, resqml}}), {name, "<LocalDepth3dCrs"}, rels}, ""},
  };
  for (const auto& c : cases) {
    const std::string got = outcome(c.entries);
    if (c.outcome.empty()) {
      EXPECT_NE(got.rfind("ok", 0), 0u) << c.name;
    } else {
      EXPECT_EQ(got, c.outcome) << c.name;
    }
  }
}

TEST_F(PackageWalk, PartsInFoldersAndTheLaterOfTwoEqualUuidsWin) {
  const ObjectPart first = crs(test::kCrsUuid, 1111);
  const ObjectPart second = crs(test::kCrsUuid, 2222);
  const std::string resqml = test::resqml_content_type("LocalDepth3dCrs");
  const std::vector<ZipEntry> entries = {
      {"[Content_Types].xml",
       test::content_types({{"/a/first.xml", resqml}, {"/second.xml", resqml}})},
      {"a/first.xml", first.xml},
      {"_rels/a/first.xml.rels", test::relationships({"Hdf5File"})},
      {"second.xml", second.xml},
      {"_rels/second.xml.rels", test::relationships({"Hdf5File"})},
  };
  test::write_zip(folder_->path() / "p.epc", entries);
  const auto map = from_epc(folder_->path(), "p.epc");
  ASSERT_TRUE(map) << map.error().text();
  ASSERT_EQ(map->size(), 1u);
  const auto& kept = std::get<LocalDepth3dCrs>(map->at(uuid_of(test::kCrsUuid)).object);
  EXPECT_EQ(std::get<ProjectedCrsEpsgCode>(kept.projected_crs).epsg_code, 2222);
}

TEST_F(PackageWalk, FileErrorsComeFirst) {
  const auto missing = from_epc(folder_->path(), "none.epc");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(),
            "invalid file : '" + (folder_->path() / "none.epc").string() + " not found'");
  std::ofstream(folder_->path() / "text.epc") << "not an archive";
  const auto text = from_epc(folder_->path(), "text.epc");
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().text(), "Not a zip archive");
}

TEST(SamplePackage, TicTacToeReadsItsGridCrsAndProperties) {
  const auto map = from_epc("../shared/testdata/resqml", "tic_tac_toe.epc");
  ASSERT_TRUE(map) << map.error().text();
  const auto grid = map->find(uuid_of("9dbb079e-c91d-11eb-9293-80e650222718"));
  ASSERT_NE(grid, map->end());
  ASSERT_NE(as_ijk_grid(grid->second.object), nullptr);
  EXPECT_EQ(as_ijk_grid(grid->second.object)->citation.title, "ROOT");
  EXPECT_EQ(grid->second.relationships.size(), 5u);
  std::size_t properties = 0;
  for (const auto& [uuid, entry] : *map) {
    properties += std::holds_alternative<ContinuousProperty>(entry.object) ? 1 : 0;
  }
  EXPECT_EQ(properties, 3u);
}

}  // namespace
}  // namespace kel_parsers::resqml
