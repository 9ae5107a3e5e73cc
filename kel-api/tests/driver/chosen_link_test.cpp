// Files the user chose through a symbolic link (large files kept on another disk and linked into
// the project folder) imported through the driver to the Kel test server over TLS: each is read
// where it really lives, with the side files beside its real file, which stay confined to that
// folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <kel_testing/temporary_directory.hpp>

#include "../server_fixture.hpp"
#include "file_request.hpp"
#include "fixtures.hpp"
#include "kel_api/driver/file_import.hpp"
#include "kel_api/driver/header_inspection.hpp"
#include "kel_api/feature_api.hpp"
#include "line_shapefile.hpp"
#include "segy_writer.hpp"
#include "sfs_samples.hpp"
#include "uploaded_parts.hpp"

namespace kel3_api {
namespace {

namespace fs = std::filesystem;
using kel_parsers::sfs::testing::multipoint;
using kel_parsers::sfs::testing::SideColumn;

using testing::kProfileType;
using testing::kSubdividedType;

// Runs imports and header inspections on a main file that lies in other_disk_ and is reached
// through a link in project_. Where a format has side files, they are written beside the real
// file, so a good result shows which folder the reader used. Most tests then call link_out, which
// turns a side file into a link to third_, and expect the next read to fail with an error naming
// that file. Imports go through client_ to server_, and stored fetches what arrived for
// comparison. SetUp has to connect client_ before a test body can import.
class ChosenLink : public ::testing::Test {
 protected:
  void SetUp() override {
    auto client = testing::connect_demo(server_);
    ASSERT_TRUE(client.has_value()) << client.error().text();
    client_ = std::move(*client);
  }

  // Writes `name` on the other disk and links it into the project folder as `link`.
  fs::path link_in(const std::string& link, const std::string& name) const {
    // create_symlink takes the target first and does not require it to exist, so a misspelt `name`
    // only shows up when the link is read.
    fs::create_symlink(other_disk_.path() / name, project_.path() / link);
    return project_.path() / link;
  }
  void write_on_other_disk(const std::string& name, std::string_view bytes) const {
    // The temporary stream closes at the end of the statement, so the bytes are on file before a
    // reader opens it. Binary mode keeps them unchanged on every platform.
    std::ofstream(other_disk_.path() / name, std::ios::binary) << bytes;
  }
  // Replaces a side file beside the real file with a link to a file of a third folder.
  void link_out(const std::string& name) const {
    // The target is really created, so a refusal cannot be put down to a dangling link.
    std::ofstream(third_.path() / name, std::ios::binary) << "not for reading";
    // create_symlink fails on a name that is taken, so the real side file goes first. remove does
    // nothing if there is none, as with the GeoPackage journal.
    fs::remove(other_disk_.path() / name);
    fs::create_symlink(third_.path() / name, other_disk_.path() / name);
  }

  Result<FeatureRecord> import(const fs::path& chosen, InputFormat format) {
    auto request = testing::surface_file_request(chosen, "linked", format);
    request.import_options.geometry_type = kSubdividedType;
    return kelr_create_feature(client_, request);
  }

  // Uses EXPECT because gtest's fatal assertions need a function returning void. On failure it
  // returns an empty feature, and the callers' checks on the parts then fail as well.
  kel_testing::UploadedFeature stored(const Result<FeatureRecord>& feature) const {
    EXPECT_TRUE(feature.has_value()) << feature.error().text();
    const auto uploads = server_.uploads();
    // Guards the two accesses below: back() needs a non-empty list, and the id exists only in a
    // successful result.
    if (!feature || uploads.empty()) return {};
    // The latest upload has to be the feature just created, which matters once a test imports more
    // than once.
    EXPECT_EQ(uploads.back().id, feature->id);
    return uploads.back();
  }

  // Members are destroyed in reverse order, so client_ goes before the server it is connected to.
  kel_testing::TestServer server_ = testing::start_server(testing::demo_scenario());
  kel_testing::TemporaryDirectory project_ = *kel_testing::TemporaryDirectory::create("project");
  kel_testing::TemporaryDirectory other_disk_ = *kel_testing::TemporaryDirectory::create("disk");
  kel_testing::TemporaryDirectory third_ = *kel_testing::TemporaryDirectory::create("third");
  ApiClient client_;
};

TEST_F(ChosenLink, AShapefileIsReadWithTheShxAndDbfBesideItsRealFile) {
  // One line of three points, expected below as one part with three points.
  testing::write_lines(other_disk_.path() / "horizon.shp",
                       {{{{0, -10}, {50, -20}, {100, -15}}, {{"Age", "201"}}}});
  // The link has another stem than the real file. Side files looked up by the link's name, such as
  // H_linked.dbf, exist in neither folder.
  const fs::path chosen = link_in("H_linked.shp", "horizon.shp");
  const auto upload = stored(import(chosen, InputFormat::SHP));
  ASSERT_EQ(upload.parts.size(), 1u);
  EXPECT_EQ(upload.parts[0].points.size(), 3u);
  // The inspection takes folder and file name separately, so it is given the project folder and
  // the link's name and has to resolve the link itself.
  const auto headers = parse_file_header(InputFormat::SHP, kProfileType, project_.path(),
                                         chosen.filename().string());
  ASSERT_TRUE(headers.has_value()) << headers.error().text();
  EXPECT_EQ(headers->size(), 1u);

  // The chosen link stays as it was and is still followed; only the link in place of the .dbf is
  // refused.
  link_out("horizon.dbf");
  const auto refused = import(chosen, InputFormat::SHP);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text(),
            "invalid file : 'horizon.dbf is a symbolic link, which is not followed'");
}

// A GeoPackage and its journals, likewise; the link is the user's choice, not a side file.
TEST_F(ChosenLink, AGeoPackageIsInspectedWhereItReallyLives) {
  // Two line strings in one layer, which the inspection reports as two headers.
  kel_parsers::gdal_based::testing::write_vector_file(
      other_disk_.path() / "sites.gpkg", "GPKG",
      {{"sites",
        wkbLineString,
        25832,
        {},
        {{"LINESTRING (0 0,1 1)", {}}, {"LINESTRING (1 1,2 2)", {}}}}});
  const fs::path chosen = link_in("sites.gpkg", "sites.gpkg");
  const auto headers = parse_file_header(InputFormat::GPKG, kProfileType, project_.path(),
                                         chosen.filename().string());
  ASSERT_TRUE(headers.has_value()) << headers.error().text();
  EXPECT_EQ(headers->size(), 2u);

  // No journal was written by this test, so link_out only adds one. A link under that name is
  // enough to refuse a file that was read a moment ago.
  link_out("sites.gpkg-journal");
  const auto refused = parse_file_header(InputFormat::GPKG, kProfileType, project_.path(),
                                         chosen.filename().string());
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text(),
            "invalid file : 'sites.gpkg-journal is a symbolic link, which is not followed'");
}

TEST_F(ChosenLink, ASegyCubeIsRead) {
  segy::testing::FileSpec file;
  file.format = segy::SampleFormatCode::Float32;
  file.traces = segy::testing::grid_traces(4, 3, 2);
  const segy::testing::Bytes bytes = segy::testing::write_segy(file);
  // The view is built from pointer and size, so zero bytes in the cube do not cut it short.
  // `bytes` must outlive the call.
  write_on_other_disk("cube.sgy",
                      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  const auto upload = stored(import(link_in("cube.sgy", "cube.sgy"), InputFormat::SEGYPOINT));
  ASSERT_EQ(upload.parts.size(), 1u);
  // grid_traces places trace t at (1000 + t, 2000 + t).
  EXPECT_EQ(upload.parts[0].points,
            (std::vector<kel_testing::UploadedPoint>{
                {1000, 2000, 0}, {1001, 2001, 0}, {1002, 2002, 0}, {1003, 2003, 0}}));
}

TEST_F(ChosenLink, AGocadVoxetReadsItsPropertyFileBesideItsRealFileAndNoLinkOutOfThere) {
  // 2 x 2 x 2 nodes, one property of 4-byte floats in the side file the header names.
  write_on_other_disk("cube.vo",
                      "GOCAD Voxet 1\nHEADER {\nname:cube\n}\nAXIS_O 0 0 0\nAXIS_U 1 0 0\n"
                      "AXIS_V 0 1 0\nAXIS_W 0 0 1\nAXIS_MIN 0 0 0\nAXIS_MAX 1 1 1\n"
                      "AXIS_N 2 2 2\nPROPERTY 1 density\nPROP_ESIZE 1 4\nPROP_ETYPE 1 IEEE\n"
                      "PROP_FORMAT 1 RAW\nPROP_FILE 1 cube_density@@\nEND\n");
  // 8 nodes of 4 bytes make 32 bytes. The count form of the string constructor is needed, since a
  // literal of zero bytes would end at the first one.
  write_on_other_disk("cube_density@@", std::string(2 * 2 * 2 * 4, '\0'));
  // The side file's name comes from the PROP_FILE line in the header, not from the stem of the
  // link or of the real file.
  const fs::path chosen = link_in("linked.vo", "cube.vo");
  const auto upload = stored(import(chosen, InputFormat::GOCAD));
  ASSERT_EQ(upload.parts.size(), 1u);
  EXPECT_EQ(upload.parts[0].header.feature_type(), proto::Voxet);

  link_out("cube_density@@");
  const auto refused = import(chosen, InputFormat::GOCAD);
  ASSERT_FALSE(refused.has_value());
  // Only this part of the message is compared, where the shapefile and GeoPackage tests compare
  // all of it.
  EXPECT_THAT(refused.error().text(),
              ::testing::HasSubstr("cube_density@@ is a symbolic link, which is not followed"));
}

TEST_F(ChosenLink, AnSfsFileReadsTheSideFileNamedAfterItsRealFile) {
  using namespace kel_parsers::sfs::testing;
  auto file = multipoint({{1, 2, 0}, {3, 4, 0}}, false);
  // The same columns feed the expected parts and the side file, so the two cannot drift apart.
  const std::vector<SideColumn> columns = {
      {"depth",
       "float",
       {"1.5", "-2"},
       kel_geometry::NumericColumn<double>{{1.5, -2.0}, {false, false}}}};
  add_properties(file.parts, columns);
  write_on_other_disk("model.sfs", file.text);
  write_on_other_disk("model_property.sfs", side_file_text(columns));
  // A side file named after the link is not the real file's and is never read.
  std::ofstream(project_.path() / "linked_property.sfs") << "depth\nfloat\n(99;99)\n";
  const fs::path chosen = link_in("linked.sfs", "model.sfs");
  // Built by hand, not through import, because this format also needs `entries`, and because the
  // same request is sent again below.
  auto request = testing::surface_file_request(chosen, "linked", InputFormat::SFS);
  request.import_options.geometry_type = kSubdividedType;
  request.entries = {301};
  // Compares whole parts, depth values included. Had the decoy beside the link been read, 99 would
  // stand in place of 1.5 and -2.
  EXPECT_EQ(parts_of(stored(kelr_create_feature(client_, request))), file.parts);

  // The request is unchanged, so the replaced side file alone turns the success into a refusal;
  // the decoy in the project folder must not step in for it.
  link_out("model_property.sfs");
  const auto refused = kelr_create_feature(client_, request);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text(),
            "invalid file : 'model_property.sfs is a symbolic link, which is not followed'");
}

}  // namespace
}  // namespace kel3_api
