// Whole packages read into the object map: archives written by the test through libzip, and the
// public sample package read in place.
#include <gtest/gtest.h>

#include <array>
#include <fstream>

#include "folder_test.hpp"
#include "kel_helper/tracing.hpp"
#include "kel_parsers/resqml/package.hpp"
#include "kel_testing/temporary_directory.hpp"
#include "package_files.hpp"

namespace kel_parsers::resqml {
namespace {

using test::ObjectPart;
using test::ZipEntry;

// The second object of these tests. crs() names it as its relationship target, and the first test
// also gives it to an interpretation, so that relationship leads to an object in the map.
constexpr std::string_view kOther = "bbbbbbbb-0000-0000-0000-000000000001";

// The parse result is dereferenced unchecked, so pass only text known to be a well-formed UUID.
Uuid uuid_of(std::string_view text) {
  return *parse_uuid(text);
}

class PackageWalk : public test::FolderTest {
 protected:
  // Folds a whole read into one comparable string: "ok " and the number of objects in the map, or
  // the error's text. Each call writes the same p.epc, so a case relies on write_zip leaving no
  // entries of the case before it.
  std::string outcome(const std::vector<ZipEntry>& entries) {
    test::write_zip(folder_->path() / "p.epc", entries);
    auto map = from_epc(folder_->path(), "p.epc");
    return map ? "ok " + std::to_string(map->size()) : map.error().text();
  }
};

// The one relationship id is kOther behind an underscore, the prefixed form of a uuid. The EPSG
// code can be varied so that two parts with the same uuid can still be told apart after reading.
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
  // Must hold before the index on the next line. The id was written as "_bbbbbbbb-..." and has to
  // come back as the uuid without its underscore.
  ASSERT_EQ(depth.relationships.size(), 1u);
  EXPECT_EQ(depth.relationships[0].id.uuid(), uuid_of(kOther));
  EXPECT_TRUE(std::holds_alternative<HorizonInterpretation>(map->at(uuid_of(kOther)).object));
}

TEST_F(PackageWalk, OutcomesOfMalformedPackages) {
  const ObjectPart part = crs();
  const std::string name = test::part_name(part);
  // Pairs of part name and content type. Part names start with a slash while the archive's entry
  // names have none, so the cases write "/" + name here and plain name for the entry.
  const auto listing = [&](std::vector<std::pair<std::string, std::string>> overrides) {
    return ZipEntry{"[Content_Types].xml", test::content_types(overrides)};
  };
  const ZipEntry object{name, part.xml};
  // The part lies at the root of the package, where both places for relationships, beside the part
  // and under the top _rels folder, come to the same entry name.
  const ZipEntry rels{"_rels/" + name + ".rels", test::relationships({"_" + std::string(kOther)})};
  const std::string resqml = test::resqml_content_type("LocalDepth3dCrs");
  struct Case {
    const char* name;
    std::vector<ZipEntry> entries;
    std::string outcome;
  };
  // The number after "ok" counts objects, not listed parts, so a present core.xml gives "ok 0". An
  // absent listed part fails the whole package, whereas an absent relationships part, an unknown
  // type or a malformed object does not. In the case-differs row "OBJ" replaces the leading "obj",
  // which shows that entry names are compared exactly. In the last row the relationships entry has
  // already been read for the object listed before it, so listing it as an object asks for it
  // again.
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
      {"relationships missing: none", {listing({{"/" + name, resqml}}), object}, "ok 1"},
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
      {"malformed object skipped",
       {listing({{"/" + name, resqml}}), {name, "<LocalDepth3dCrs"}, rels},
       "ok 0"},
      {"relationships part also listed as an object",
       {listing({{"/" + name, resqml}, {"/_rels/" + name + ".rels", resqml}}), object, rels},
       "Entry _rels/" + name + ".rels is asked for a second time"},
  };
  for (const auto& c : cases) {
    const std::string got = outcome(c.entries);
    if (c.outcome.empty()) {
      EXPECT_NE(got.rfind("ok", 0), 0u) << c.name;
    } else {
      // The case's name is streamed because all rows share this line, and a failure would
      // otherwise not say which package it was.
      EXPECT_EQ(got, c.outcome) << c.name;
    }
  }
}

// Both parts carry kCrsUuid and differ only in their EPSG code, 1111 against 2222. The map has one
// place per uuid, and the part listed second takes it.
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
  // The code is the only trace of which part was kept: 2222 belongs to second.xml, and 1111 would
  // mean that the first one stayed.
  EXPECT_EQ(std::get<ProjectedCrsEpsgCode>(kept.projected_crs).epsg_code, 2222);
}

TEST_F(PackageWalk, RelationshipsWhereThePackagingConventionsPutThem) {
  // For the part /a/b.xml the relationships are those of a/_rels/b.xml.rels, else those of
  // _rels/a/b.xml.rels; a part with neither has none.
  const std::string resqml = test::resqml_content_type("LocalDepth3dCrs");
  // An index into this array stands both for a part's own uuid, in part(n), and for the uuid its
  // relationship points to, in rels_to(n).
  const std::array<std::string_view, 4> uuids{
      "bbbbbbbb-0000-0000-0000-0000000000a1", "bbbbbbbb-0000-0000-0000-0000000000a2",
      "bbbbbbbb-0000-0000-0000-0000000000a3", "bbbbbbbb-0000-0000-0000-0000000000a4"};
  const auto part = [&](std::size_t n) { return test::depth_crs_xml(uuids[n], 1); };
  const auto rels_to = [&](std::size_t n) { return test::relationships({std::string(uuids[n])}); };
  // Each relationships entry has a target of its own, so the target tells which entry was read.
  // For both.xml the one beside the part points to uuid 2 and the one under the top _rels folder
  // to uuid 3.
  const std::vector<ZipEntry> entries = {
      {"[Content_Types].xml", test::content_types({{"/a/standard.xml", resqml},
                                                   {"/a/both.xml", resqml},
                                                   {"/a/legacy.xml", resqml},
                                                   {"/a/none.xml", resqml}})},
      {"a/standard.xml", part(0)},
      {"a/_rels/standard.xml.rels", rels_to(1)},
      {"a/both.xml", part(1)},
      {"a/_rels/both.xml.rels", rels_to(2)},
      {"_rels/a/both.xml.rels", rels_to(3)},
      {"a/legacy.xml", part(2)},
      {"_rels/a/legacy.xml.rels", rels_to(0)},
      {"a/none.xml", part(3)},
  };
  test::write_zip(folder_->path() / "p.epc", entries);
  const auto map = from_epc(folder_->path(), "p.epc");
  ASSERT_TRUE(map) << map.error().text();
  ASSERT_EQ(map->size(), 4u);
  // Gives nullopt for a part without relationships. The check for exactly one would also catch a
  // reader that merged the two entries of both.xml instead of choosing between them.
  const auto target_of = [&](std::size_t n) -> std::optional<Uuid> {
    const auto& relationships = map->at(uuid_of(uuids[n])).relationships;
    if (relationships.empty()) return std::nullopt;
    EXPECT_EQ(relationships.size(), 1u);
    return relationships.front().id.uuid();
  };
  EXPECT_EQ(target_of(0), uuid_of(uuids[1]));
  // Target 2 comes from a/_rels/both.xml.rels; target 3 would mean that the entry under the top
  // folder had won.
  EXPECT_EQ(target_of(1), uuid_of(uuids[2]));
  EXPECT_EQ(target_of(2), uuid_of(uuids[0]));
  EXPECT_EQ(target_of(3), std::nullopt);
}

// Of four listed objects only the plain crs() is kept. The others fail in three ways: a grid
// without the field that is needed, a type the reader does not know, and a sound object with a
// broken relationships part.
TEST_F(PackageWalk, ObjectsOfUnknownOrBrokenShapeAreSkippedAndNamed) {
  constexpr std::string_view kGrid = "bbbbbbbb-0000-0000-0000-0000000000b1";
  constexpr std::string_view kComment = "bbbbbbbb-0000-0000-0000-0000000000b2";
  constexpr std::string_view kBadRels = "bbbbbbbb-0000-0000-0000-0000000000b3";
  test::GridXml parametric;
  parametric.uuid = std::string(kGrid);
  // The object's own XML is left valid. Only its relationships entry is cut short in the loop
  // below, so the skip can have no other cause.
  ObjectPart bad_rels = crs(kBadRels);
  auto entries = test::package_entries({crs(),
                                        {"IjkGridRepresentation",
                                         std::string(kGrid),
                                         test::parametric_grid_xml(parametric),
                                         {"Hdf5File"}},
                                        {"CommentProperty",
                                         std::string(kComment),
                                         test::comment_property_xml(kComment, "remarks"),
                                         {}},
                                        bad_rels});
  // package_entries has already written proper relationships, so they are overwritten here by
  // exact entry name. Should that name stop matching, nothing would be broken and the counts of
  // kept and skipped objects below would fail.
  for (auto& entry : entries) {
    if (entry.name == "_rels/" + test::part_name(bad_rels) + ".rels") entry.bytes = "<Relation";
  }
  test::write_zip(folder_->path() / "p.epc", entries);

  // Has to be alive before read_package runs, as the warnings checked at the end are those emitted
  // during the read.
  kel_helper::tracing::ScopedCapture capture;
  const auto package = read_package(folder_->path(), "p.epc");
  ASSERT_TRUE(package) << package.error().text();
  EXPECT_EQ(package->objects.size(), 1u);
  EXPECT_TRUE(package->objects.contains(uuid_of(test::kCrsUuid)));
  // Skipped objects come in the order of their parts in the package: grid, comment, broken
  // relationships. The indexes below and the order of the warnings depend on it.
  ASSERT_EQ(package->skipped.size(), 3u);
  const auto& grid = package->skipped[0];
  EXPECT_EQ(grid.part_name, "/obj_IjkGridRepresentation_" + std::string(kGrid) + ".xml");
  EXPECT_EQ(grid.object_type, "obj_IjkGridRepresentation");
  // The uuid and title are filled in although the grid failed to read as an object, so the summary
  // does not depend on a complete record.
  EXPECT_EQ(grid.summary.uuid, uuid_of(kGrid));
  EXPECT_EQ(grid.summary.title, "grid");
  ASSERT_TRUE(grid.error);
  EXPECT_EQ(grid.error->text(), "missing field `Coordinates`");
  const auto& comment = package->skipped[1];
  EXPECT_EQ(comment.object_type, "obj_CommentProperty");
  EXPECT_EQ(comment.summary.supporting_representation, uuid_of(test::kGridUuid));
  // No error marks a type the reader does not know, as opposed to the grid, whose type is known
  // but whose content could not be read.
  EXPECT_FALSE(comment.error);
  // The object is reported as skipped, with an error, although only its relationships were
  // unreadable; it is not kept with an empty list.
  EXPECT_EQ(package->skipped[2].summary.uuid, uuid_of(kBadRels));
  EXPECT_TRUE(package->skipped[2].error);

  std::vector<std::string> warnings;
  for (const auto& event : capture.events()) {
    if (event.level == kel_helper::tracing::Level::warn) warnings.push_back(event.message);
  }
  ASSERT_EQ(warnings.size(), 3u);
  EXPECT_EQ(warnings[0], "Skipped object " + grid.part_name +
                             " (obj_IjkGridRepresentation): missing field `Coordinates`");
  EXPECT_TRUE(warnings[1].starts_with("Unknown RESQML TYPE")) << warnings[1];
  EXPECT_TRUE(warnings[2].starts_with("Skipped object /" + test::part_name(bad_rels)))
      << warnings[2];
}

TEST_F(PackageWalk, EachPartIsInflatedOnceAndAllPartsWithinThePackageLimit) {
  // A part of 4 MiB of padding behind its root element compresses to a few kilobytes.
  const auto padded = [](std::string_view uuid) {
    ObjectPart part = crs(uuid);
    part.xml += std::string(std::size_t{4} << 20, ' ');
    return part;
  };
  // One padded part of a little over 4 MiB fits the 8 MiB allowed for a part. Five make over 20
  // MiB and exceed the 16 MiB, or 16,777,216 bytes, allowed for the package.
  const PackageLimits limits{.part_bytes = std::uint64_t{8} << 20,
                             .package_bytes = std::uint64_t{16} << 20};
  const std::string resqml = test::resqml_content_type("LocalDepth3dCrs");

  // One part listed 2,000 times: 8 GB if each listing inflated it.
  const ObjectPart once = padded(test::kCrsUuid);
  auto repeated = test::package_entries({once});
  std::vector<std::pair<std::string, std::string>> listing(2000,
                                                           {"/" + test::part_name(once), resqml});
  // Replaces the content types, which relies on package_entries putting them first. The archive
  // still holds the part once; only its listing is repeated.
  repeated.front().bytes = test::content_types(listing);
  test::write_zip(folder_->path() / "repeated.epc", repeated);
  kel_helper::tracing::ScopedCapture capture;
  const auto map = from_epc(folder_->path(), "repeated.epc", limits);
  ASSERT_TRUE(map) << map.error().text();
  EXPECT_EQ(map->size(), 1u);
  std::size_t warnings = 0;
  for (const auto& event : capture.events()) {
    warnings += event.message.find("listed more than once") != std::string::npos ? 1 : 0;
  }
  // One warning for the part, not one for each of its 1,999 repeats.
  EXPECT_EQ(warnings, 1u);

  // Five such parts are more than the package may inflate, whether libzip or libzstd does it.
  std::vector<ObjectPart> five;
  for (const auto uuid :
       {"bbbbbbbb-0000-0000-0000-0000000000c1", "bbbbbbbb-0000-0000-0000-0000000000c2",
        "bbbbbbbb-0000-0000-0000-0000000000c3", "bbbbbbbb-0000-0000-0000-0000000000c4",
        "bbbbbbbb-0000-0000-0000-0000000000c5"}) {
    five.push_back(padded(uuid));
  }
  const auto entries = test::package_entries(five);
  test::write_zip(folder_->path() / "deflate.epc", entries);
  // The same entries compressed with Zstandard, which the raw writer has to store because libzip
  // does not write it. The limit must give the same message for both archives.
  std::vector<test::RawZipEntry> raw;
  for (const auto& entry : entries) raw.push_back(test::zstd_entry(entry));
  test::write_raw_zip(folder_->path() / "zstd.epc", raw);
  for (const char* name : {"deflate.epc", "zstd.epc"}) {
    const auto refused = from_epc(folder_->path(), name, limits);
    ASSERT_FALSE(refused) << name;
    EXPECT_EQ(refused.error().text(),
              "The package's parts are larger than 16777216 bytes when decompressed")
        << name;
    // Within the defaults the same package reads.
    EXPECT_TRUE(from_epc(folder_->path(), name)) << name;
  }
  // Now the part limit is the one that is too small: 1 << 20 = 1,048,576 bytes against more than 4
  // MiB. The error names the first listed object, so the walk stops there, before the package
  // limit matters.
  const auto one_part =
      from_epc(folder_->path(), "deflate.epc",
               {.part_bytes = std::uint64_t{1} << 20, .package_bytes = std::uint64_t{16} << 20});
  ASSERT_FALSE(one_part);
  EXPECT_EQ(one_part.error().text(), "Entry " + test::part_name(five.front()) +
                                         " is larger than 1048576 bytes when decompressed");
}

TEST_F(PackageWalk, FileErrorsComeFirst) {
  const auto missing = from_epc(folder_->path(), "none.epc");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(),
            "invalid file : '" + (folder_->path() / "none.epc").string() + " not found'");
  // The temporary stream closes at the end of this statement, so the text is on disk before
  // from_epc opens the file.
  std::ofstream(folder_->path() / "text.epc") << "not an archive";
  const auto text = from_epc(folder_->path(), "text.epc");
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().text(), "Not a zip archive");
}

TEST(SamplePackage, TicTacToeReadsItsGridCrsAndProperties) {
  // The path is relative, so this test depends on the directory it is run from.
  const auto map = from_epc("../shared/testdata/resqml", "tic_tac_toe.epc");
  ASSERT_TRUE(map) << map.error().text();
  const auto grid = map->find(uuid_of("9dbb079e-c91d-11eb-9293-80e650222718"));
  ASSERT_NE(grid, map->end());
  // Fatal, because the next line dereferences the pointer, which is null when the object is not a
  // grid.
  ASSERT_NE(as_ijk_grid(grid->second.object), nullptr);
  EXPECT_EQ(as_ijk_grid(grid->second.object)->citation.title, "ROOT");
  EXPECT_EQ(grid->second.relationships.size(), 5u);
  std::size_t properties = 0;
  for (const auto& [uuid, entry] : *map) {
    // Counts continuous properties alone, so the grid, the CRS and other kinds of property in the
    // map add nothing to the 3.
    properties += std::holds_alternative<ContinuousProperty>(entry.object) ? 1 : 0;
  }
  EXPECT_EQ(properties, 3u);
}

}  // namespace
}  // namespace kel_parsers::resqml
