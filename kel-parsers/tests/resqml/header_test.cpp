// Header inspection lists each IJK grid of a package with its local CRS's EPSG code.
#include <gtest/gtest.h>

#include <algorithm>

#include "kel_parsers/resqml/resqml.hpp"
#include "kel_parsers/resqml/uuid.hpp"
#include "kel_testing/temporary_directory.hpp"
#include "package_files.hpp"

namespace kel_parsers::resqml {
namespace {

using test::ObjectPart;

// These ids tie parts together: a grid gets an EPSG code if its crs_uuid equals the uuid of a CRS
// part in the same package. Since they share packages with test::kGridUuid and test::kCrsUuid,
// each has to stay distinct, or two parts would claim one id.
constexpr std::string_view kSecondGrid = "aaaaaaaa-0000-0000-0000-0000000000b2";
constexpr std::string_view kTimeCrs = "aaaaaaaa-0000-0000-0000-0000000000c2";
constexpr std::string_view kInterpretation = "aaaaaaaa-0000-0000-0000-0000000000d2";

// Points the grid at the given CRS id without asking whether the package holds such a part; a test
// makes the reference resolve, or fail to, by what else it puts in its parts list. The uuid goes
// both into the XML and into the part's own record, and the two must agree.
ObjectPart grid(std::string_view uuid, std::string_view title, std::string_view crs) {
  test::GridXml xml;
  xml.uuid = std::string(uuid);
  xml.title = std::string(title);
  xml.crs_uuid = std::string(crs);
  return {"IjkGridRepresentation", std::string(uuid), test::grid_xml(xml), {"Hdf5File"}};
}

// Returns nothing both for a header without a CRS and for a title that is not listed. The
// expectation inside tells them apart, since it fails the test in the second case; a test that
// expects std::nullopt therefore still proves that the grid was listed.
std::optional<std::int32_t> epsg_of(const std::vector<FileHeader>& headers,
                                    std::string_view title) {
  const auto found = std::find_if(headers.begin(), headers.end(),
                                  [&](const FileHeader& h) { return h.name == title; });
  // A fatal ASSERT cannot be used in a function that returns a value, so execution goes on after a
  // failure and the next line has to test for the end again before it dereferences.
  EXPECT_NE(found, headers.end()) << title;
  if (found == headers.end() || !found->srs) return std::nullopt;
  return found->srs->epsg;
}

TEST(ResqmlHeader, OneSGridHeaderPerGridWithItsCrs) {
  auto folder = kel_testing::TemporaryDirectory::create("resqml-header");
  ASSERT_TRUE(folder);
  // Four grids cover the ways a CRS reference can end: a depth CRS, a time CRS, an id that no part
  // has, and the id of a part that is no CRS.
  const std::vector<ObjectPart> parts = {
      grid(test::kGridUuid, "depth grid", test::kCrsUuid),
      grid(kSecondGrid, "time grid", kTimeCrs),
      grid("aaaaaaaa-0000-0000-0000-0000000000b3", "no crs",
           "aaaaaaaa-0000-0000-0000-0000000000ff"),
      grid("aaaaaaaa-0000-0000-0000-0000000000b4", "interpretation crs", kInterpretation),
      {"LocalDepth3dCrs",
       std::string(test::kCrsUuid),
       test::depth_crs_xml(test::kCrsUuid, 23031),
       {"Hdf5File"}},
      {"LocalTime3dCrs", std::string(kTimeCrs), test::time_crs_xml(kTimeCrs, 4326), {"Hdf5File"}},
      {"HorizonInterpretation",
       std::string(kInterpretation),
       test::interpretation_xml(kInterpretation),
       {"Hdf5File"}},
  };
  test::write_zip(folder->path() / "m.epc", test::package_entries(parts));
  // No HDF5 file exists: the inspection reads XML only. The expected kind plays no part.
  const auto headers = parse_header(folder->path(), "m.epc", GeometryKind::PointSet);
  ASSERT_TRUE(headers) << headers.error().text();
  // Seven parts go in and four headers come out, since the two CRS parts and the interpretation
  // are no grids. The order of the headers is left open, which is why they are looked up by title.
  ASSERT_EQ(headers->size(), 4u);
  EXPECT_EQ(epsg_of(*headers, "depth grid"), 23031);
  EXPECT_EQ(epsg_of(*headers, "time grid"), 4326);
  // A CRS reference that leads nowhere costs the grid its code but not its header, and the other
  // grids are unaffected.
  EXPECT_EQ(epsg_of(*headers, "no crs"), std::nullopt);
  EXPECT_EQ(epsg_of(*headers, "interpretation crs"), std::nullopt);
  for (const auto& header : *headers) {
    EXPECT_EQ(header.geometry_kind, GeometryKind::SGrid);
    EXPECT_TRUE(header.properties.empty());
    ASSERT_TRUE(header.uuid);
  }
  const auto depth = std::find_if(headers->begin(), headers->end(),
                                  [](const FileHeader& h) { return h.name == "depth grid"; });
  // A header carries its id as bytes, so the text form is parsed before the comparison.
  EXPECT_EQ(depth->uuid, parse_uuid(test::kGridUuid)->bytes);
}

TEST(ResqmlHeader, PackagesWithoutGridsAndBrokenPackages) {
  auto folder = kel_testing::TemporaryDirectory::create("resqml-header-empty");
  ASSERT_TRUE(folder);
  test::write_zip(folder->path() / "crs.epc",
                  test::package_entries({{"LocalDepth3dCrs",
                                          std::string(test::kCrsUuid),
                                          test::depth_crs_xml(test::kCrsUuid, 1),
                                          {"Hdf5File"}}}));
  // Having no grid to list is a success with an empty list, unlike the broken package below, which
  // is an error.
  const auto empty = parse_header(folder->path(), "crs.epc", GeometryKind::SGrid);
  ASSERT_TRUE(empty) << empty.error().text();
  EXPECT_TRUE(empty->empty());

  // The content type listing is the first entry and the parts follow it, so with a single grid
  // index 1 is that grid's part. The erase below depends on this order.
  auto entries = test::package_entries({grid(test::kGridUuid, "g", test::kCrsUuid)});
  entries.erase(entries.begin() + 1);  // the grid's part, which the listing still names
  test::write_zip(folder->path() / "broken.epc", entries);
  const auto broken = parse_header(folder->path(), "broken.epc", GeometryKind::SGrid);
  ASSERT_FALSE(broken);
  // A part that is listed but absent fails the whole inspection, whereas a grid that is present
  // but of an unsupported form is merely left out, as the next test shows.
  EXPECT_EQ(broken.error().text(),
            "No such file: obj_IjkGridRepresentation_" + std::string(test::kGridUuid) + ".xml");
}

TEST(ResqmlHeader, ListsTheGridsItCanRead) {
  // Parts in a folder with their relationships where the packaging conventions put them, one
  // grid without any relationships part, and one parametric grid, which this reader cannot read.
  auto folder = kel_testing::TemporaryDirectory::create("resqml-header-standard");
  ASSERT_TRUE(folder);
  ObjectPart without_relationships = grid(kSecondGrid, "no relationships", test::kCrsUuid);
  // An empty id list is what makes this grid one without a relationships part.
  without_relationships.relationship_ids.clear();
  test::GridXml parametric;
  parametric.uuid = "aaaaaaaa-0000-0000-0000-0000000000b5";
  const std::vector<ObjectPart> parts = {
      grid(test::kGridUuid, "depth grid", test::kCrsUuid),
      without_relationships,
      {"IjkGridRepresentation", parametric.uuid, test::parametric_grid_xml(parametric), {}},
      {"LocalDepth3dCrs",
       std::string(test::kCrsUuid),
       test::depth_crs_xml(test::kCrsUuid, 23031),
       {"Hdf5File"}},
  };
  test::write_zip(folder->path() / "m.epc", test::package_entries(parts, {}, "RESQML/"));
  const auto headers = parse_header(folder->path(), "m.epc", GeometryKind::SGrid);
  ASSERT_TRUE(headers) << headers.error().text();
  // Three grids are in the package and two are listed: the parametric one is dropped without
  // failing the others.
  ASSERT_EQ(headers->size(), 2u);
  EXPECT_EQ(epsg_of(*headers, "depth grid"), 23031);
  // With no relationships to follow, the CRS can be found only through the uuid in the grid's own
  // XML.
  EXPECT_EQ(epsg_of(*headers, "no relationships"), 23031);
}

TEST(ResqmlHeader, PackagesAsWritersMakeThemListTheirGrids) {
  // Zstandard entries, an HDF5 proxy part under the Energistics mime with spaced parameters, a
  // grid part padded behind its root element, and a grid with gaps between its layers (listed
  // here, refused on import).
  auto folder = kel_testing::TemporaryDirectory::create("resqml-header-real");
  ASSERT_TRUE(folder);
  ObjectPart padded = grid(test::kGridUuid, "padded", test::kCrsUuid);
  // The count constructor is needed to append the zero bytes; a string literal would end at the
  // first one.
  padded.xml += std::string(16, '\0');
  test::GridXml gaps;
  gaps.uuid = std::string(kSecondGrid);
  gaps.title = "gaps";
  gaps.k_gaps = 1;
  auto entries = test::package_entries(
      {padded,
       {"IjkGridRepresentation", gaps.uuid, test::grid_xml(gaps), {"Hdf5File"}},
       {"LocalDepth3dCrs",
        std::string(test::kCrsUuid),
        test::depth_crs_xml(test::kCrsUuid, 23031),
        {"Hdf5File"}}},
      {{"proxy.xml", "<eml:EpcExternalPartReference/>"}});
  // The proxy is passed as an extra entry, so its type is added to the listing by hand. This has
  // to happen before the entries are compressed below, while the closing tag can still be found as
  // text.
  auto& listing = entries.front().bytes;
  listing.insert(listing.find("</Types>"),
                 "<Override PartName=\"/proxy.xml\" ContentType=\"application/x-eml+xml; "
                 "version=2.0; type=obj_EpcExternalPartReference\"/>");
  std::vector<test::RawZipEntry> raw;
  // Every entry is compressed, the listing included, so nothing in the package can be read without
  // Zstandard support.
  for (const auto& entry : entries) raw.push_back(test::zstd_entry(entry));
  test::write_raw_zip(folder->path() / "m.epc", raw);

  const auto headers = parse_header(folder->path(), "m.epc", GeometryKind::SGrid);
  ASSERT_TRUE(headers) << headers.error().text();
  ASSERT_EQ(headers->size(), 2u);
  EXPECT_EQ(epsg_of(*headers, "padded"), 23031);
  EXPECT_EQ(epsg_of(*headers, "gaps"), 23031);
}

TEST(ResqmlHeader, TicTacToeHasOneGridWithoutEpsgCode) {
  // The path is relative to the working directory, so the test has to be started in a folder that
  // has `shared` beside it.
  const auto headers =
      parse_header("../shared/testdata/resqml", "tic_tac_toe.epc", GeometryKind::Undefined);
  ASSERT_TRUE(headers) << headers.error().text();
  ASSERT_EQ(headers->size(), 1u);
  EXPECT_EQ(headers->front().name, "ROOT");
  EXPECT_EQ(headers->front().uuid, parse_uuid("9dbb079e-c91d-11eb-9293-80e650222718")->bytes);
  EXPECT_EQ(headers->front().srs, std::nullopt);  // its projected system is given in words
}

}  // namespace
}  // namespace kel_parsers::resqml
