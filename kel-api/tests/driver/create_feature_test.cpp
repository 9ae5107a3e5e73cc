// The import of one file against the Kel test server over TLS: profile folders written through
// GDAL, the commit for -1, the mapping's attribute ids, and every failure text of the import.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <kel_testing/temporary_directory.hpp>

#include "../server_fixture.hpp"
#include "file_request.hpp"
#include "kel_api/driver/file_import.hpp"
#include "kel_api/driver/header_inspection.hpp"
#include "kel_api/feature_api.hpp"
#include "kel_api/typed_operations.hpp"
#include "kel_parsers/resqml/uuid.hpp"
#include "line_shapefile.hpp"
#include "segy_writer.hpp"

namespace kel3_api {
namespace {

using testing::connect_demo;
using testing::demo_scenario;
using testing::start_server;
using testing::write_lines;

// The class must exist in the demo scenario: the attribute id 112 and the absence of "Author" in
// the profile upload both follow from what it declares.
constexpr std::int64_t kProfileClass = 10;
using testing::kProfileType;

// GoogleTest builds a new fixture object for each test, so server, folder and client start afresh
// and a count of commits or uploads covers only what that test did. Loops inside one test share
// the server, which is why they compare with a count taken earlier or look at the last upload.
class CreateFeatureFromFile : public ::testing::Test {
 protected:
  void SetUp() override {
    auto client = connect_demo(server_);
    // A fatal failure here returns from SetUp, and GoogleTest then skips the test body, so no test
    // goes on with a client that never connected.
    ASSERT_TRUE(client.has_value()) << client.error().text();
    client_ = std::move(*client);
    // A position line 100 long in map coordinates, one horizon drawn along it.
    write_lines(folder_.path() / "L_north.shp",
                {{{{1000, 5000}, {1100, 5000}}, {{"Author", "Ada"}}}});
    // The first coordinate runs from 0 to 100, matching the length of the position line, and the
    // second goes down to -20. The three vertices are also what the plain shapefile test counts as
    // its three points.
    write_lines(folder_.path() / "H_north.shp",
                {{{{0, -10}, {50, -20}, {100, -15}}, {{"Age", "201"}}}});
  }

  // Builds a request that imports successfully as it stands. Tests copy it and change a field or
  // two, so a failure can be put down to that change. It needs the two shapefiles SetUp wrote.
  FileImportRequest profile_request() const {
    FileImportRequest request;
    request.srs = srs_choice::Id{25832};
    request.feature_class_id = kProfileClass;
    // -1 asks the import to create a commit itself; a real id is used as given.
    request.commit_id = -1;
    request.folder = folder_.path().string();
    request.file_name = "L_north.shp";
    request.name = "north";
    request.z_axis = 1;
    request.input_format = InputFormat::SHPPROFILE;
    request.import_options.geometry_type = kProfileType;
    request.import_options.gate_kind = kel_parsers::gate_kinds::AbsoluteScale{};
    // A reference into the request being built, so the assignments below end up in the returned
    // object.
    auto& reader = request.import_options.reader;
    reader.feature_name = "north";
    reader.feature_idx = 0;
    reader.profile_exaggeration_factor = 1.0;
    // The key "Horizon" is the sub-feature kind under which the class's attributes are looked up,
    // so "Age" gets its id through it. The path is a full one, unlike file_name, which is relative
    // to folder.
    reader.line_files = {{"Horizon", (folder_.path() / "H_north.shp").string()}};
    return request;
  }

  // Runs the whole import with the fixture's client. The result may hold an error, so callers
  // assert has_value() before they touch the record.
  Result<FeatureRecord> import(const FileImportRequest& request) {
    return kelr_create_feature(client_, request);
  }

  // Recognises commits by the message the import gives to those it creates, so commits made by a
  // test under another message are not counted. A change to that message in the import has to be
  // repeated here.
  std::size_t auto_created_commits() const {
    const auto commits = server_.commits();
    return static_cast<std::size_t>(std::ranges::count_if(
        commits, [](const auto& c) { return c.commit_message == "auto-created commit"; }));
  }

  // Members are destroyed in reverse order of declaration, so the client goes first, then the
  // folder, and the server last. Keep the client below the server so that it does not outlive it.
  kel_testing::TestServer server_ = start_server(demo_scenario());
  kel_testing::TemporaryDirectory folder_ = *kel_testing::TemporaryDirectory::create("driver");
  ApiClient client_;
};

// Returns the first attribute of that name, or null when there is none. The pointer leads into the
// header passed in and is valid only while that header lives unchanged.
const proto::FeatureAttribute* attribute_named(const proto::Header& header, std::string_view name) {
  for (const auto& attribute : header.feature_attribute_values()) {
    if (attribute.name() == name) return &attribute;
  }
  return nullptr;
}

TEST_F(CreateFeatureFromFile, UploadsAProfileFolderUnderANewCommit) {
  const auto feature = import(profile_request());
  ASSERT_TRUE(feature.has_value()) << feature.error().text();

  ASSERT_EQ(auto_created_commits(), 1u);
  const auto uploads = server_.uploads();
  ASSERT_EQ(uploads.size(), 1u);
  // Refers into the local list above, which has to stay in scope for as long as this reference is
  // used.
  const auto& upload = uploads.front();
  EXPECT_EQ(feature->id, upload.id);
  EXPECT_EQ(feature->name, "north");
  // The import created its commit last, so it is at the back of the server's list, and the upload
  // must carry that id and not the -1 of the request.
  EXPECT_EQ(upload.collection.header.commit_id(), server_.commits().back().id);
  EXPECT_EQ(upload.collection.header.feature_class_id(), kProfileClass);
  EXPECT_TRUE(upload.collection.footer_received);
  // Fatal on a wrong count, because the lines below index parts 0 and 1.
  ASSERT_EQ(upload.parts.size(), 2u);  // the horizon, then the position line
  const auto* unit = attribute_named(upload.parts[0].header, "Age");
  ASSERT_NE(unit, nullptr);
  EXPECT_EQ(unit->id(), 112);  // the Horizon sub-feature attribute
  // The class's own attributes map without a sub-feature kind; the position line's fields carry
  // the kind "Position Line", for which the class declares none, so they are not sent.
  EXPECT_EQ(attribute_named(upload.parts[1].header, "Author"), nullptr);
  // A profile is spatial: z axis code 1 in every header.
  EXPECT_EQ(upload.collection.header.coordinatesystem(), 1);
  for (const auto& part : upload.parts) EXPECT_EQ(part.header.coordinatesystem(), 1);
}

TEST_F(CreateFeatureFromFile, UsesAGivenCommitUnchanged) {
  // Created through the API under a message other than the automatic one, so the count of 0 below
  // shows that the import added no commit of its own.
  const auto given = commits_api::create_commit(client_, "given");
  ASSERT_TRUE(given.has_value()) << given.error().text();
  auto request = profile_request();
  request.commit_id = given->id;
  const auto feature = import(request);
  ASSERT_TRUE(feature.has_value()) << feature.error().text();
  EXPECT_EQ(auto_created_commits(), 0u);
  EXPECT_EQ(server_.uploads().front().collection.header.commit_id(), given->id);
}

// Both files describe the same triangle, so one expectation serves both. OBJ numbers vertices from
// 1 and the upload from 0: "f 1 2 3" arrives as {0, 1, 2}.
TEST_F(CreateFeatureFromFile, ImportsMeshFilesAsOneTriangulatedSurface) {
  struct Case {
    InputFormat format;
    std::string file_name;
    std::string text;
  };
  const Case cases[] = {
      {InputFormat::STL, "triangle.stl",
       "solid triangle\n facet normal 0 0 1\n  outer loop\n   vertex 0 0 0\n   vertex 10 0 0\n"
       "   vertex 0 10 -5\n  endloop\n endfacet\nendsolid triangle\n"},
      {InputFormat::OBJ, "triangle.obj", "o triangle\nv 0 0 0\nv 10 0 0\nv 0 10 -5\nf 1 2 3\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file_name);
    // The stream is a temporary that is flushed and closed at the end of this statement, so the
    // file is complete before the import opens it.
    std::ofstream(folder_.path() / c.file_name) << c.text;
    const auto feature =
        import(testing::surface_file_request(folder_.path() / c.file_name, "triangle", c.format));
    ASSERT_TRUE(feature.has_value()) << feature.error().text();
    // The passes share one server, so this pass's upload is the last one. Comparing its id with
    // the returned feature confirms that before the geometry is checked.
    const auto upload = server_.uploads().back();
    EXPECT_EQ(upload.id, feature->id);
    ASSERT_EQ(upload.parts.size(), 1u);
    EXPECT_EQ(upload.parts[0].points,
              (std::vector<kel_testing::UploadedPoint>{{0, 0, 0}, {10, 0, 0}, {0, 10, -5}}));
    EXPECT_EQ(upload.parts[0].primitives, (std::vector<std::vector<std::uint64_t>>{{0, 1, 2}}));
  }
}

TEST_F(CreateFeatureFromFile, ImportsRevisionTwoSegyWithAdditionalTraceHeaders) {
  // Six traces on a grid of three crosslines: trace t lies at (1000 + t, 2000 + t). A walk that
  // does not step over the additional headers finds the later traces at the wrong offsets.
  constexpr std::size_t kTraces = 6;
  constexpr std::size_t kSamples = 5;
  // The pass with 0 is the baseline: it shows that the file itself reads correctly, so a failure
  // at 1 or 2 points to the additional headers.
  for (const std::int32_t additional : {0, 1, 2}) {
    SCOPED_TRACE(additional);
    segy::testing::FileSpec file;
    file.revision = {2, 0};
    file.format = segy::SampleFormatCode::Float32;
    // Each additional header takes 240 bytes. A trace here is 240 bytes of header plus 5 samples
    // of 4 bytes, 260 in all; with two additional headers it is 740, so trace 1 starts 740 bytes
    // after trace 0.
    file.additional_trace_headers = additional;
    file.traces = segy::testing::grid_traces(kTraces, kSamples, 3);
    const std::string file_name = "rev2_" + std::to_string(additional) + ".sgy";
    const segy::testing::Bytes bytes = segy::testing::write_segy(file);
    // Binary mode keeps the bytes as they are; on a platform that translates line ends, text mode
    // would shift the offsets.
    std::ofstream(folder_.path() / file_name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));

    const auto feature = import(
        testing::surface_file_request(folder_.path() / file_name, "rev2", InputFormat::SEGYPOINT));
    ASSERT_TRUE(feature.has_value()) << feature.error().text();
    const auto upload = server_.uploads().back();
    EXPECT_EQ(upload.id, feature->id);
    ASSERT_EQ(upload.parts.size(), 1u);
    EXPECT_EQ(upload.parts[0].header.feature_type(), proto::PointSet);
    // Compared in order, so the points must arrive in trace order: trace 5, the last, is expected
    // at (1005, 2005, 0).
    std::vector<kel_testing::UploadedPoint> expected;
    for (std::size_t t = 0; t < kTraces; ++t) {
      expected.push_back({1000.0 + static_cast<double>(t), 2000.0 + static_cast<double>(t), 0});
    }
    EXPECT_EQ(upload.parts[0].points, expected);
    // The demo class declares no "trace_data" property, so no samples travel here; the
    // reader's own upload test checks them.
  }
}

TEST_F(CreateFeatureFromFile, MeshFilesWithoutFacesAreRefusedAndObjLinesAreSkipped) {
  const auto mesh_request = [&](InputFormat format, const std::string& file_name) {
    return testing::surface_file_request(folder_.path() / file_name, "mesh", format);
  };

  // A square face with its outline as "l" elements: the outline adds no triangles.
  std::ofstream(folder_.path() / "square.obj")
      << "v 0 0 0\nv 10 0 0\nv 10 10 0\nv 0 10 0\nf 1 2 3 4\nl 1 2 3 4 1\nl 1 3\n";
  const auto square = import(mesh_request(InputFormat::OBJ, "square.obj"));
  ASSERT_TRUE(square.has_value()) << square.error().text();
  const auto upload = server_.uploads().back();
  ASSERT_EQ(upload.parts.size(), 1u);
  // The four-cornered face is split from its first corner: "f 1 2 3 4" gives {0, 1, 2} and {0, 2,
  // 3}. The "l" elements would show up here as extra primitives.
  EXPECT_EQ(upload.parts[0].primitives,
            (std::vector<std::vector<std::uint64_t>>{{0, 1, 2}, {0, 2, 3}}));
  EXPECT_EQ(upload.parts[0].points, (std::vector<kel_testing::UploadedPoint>{
                                        {0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}));

  std::ofstream(folder_.path() / "lines.obj") << "o box\nv 0 0 0\nv 1 0 0\nv 1 1 0\nl 1 2 3 1\n";
  std::ofstream(folder_.path() / "points.obj") << "v 0 0 0\nv 1 0 0\nv 1 1 0\n";
  // An 80-byte header and a facet count of 0.
  std::ofstream(folder_.path() / "empty.stl", std::ios::binary) << std::string(84, '\0');
  struct Case {
    InputFormat format;
    std::string file_name;
    std::string text;
  };
  // One OBJ file has lines and the other only vertices, yet both must give the same text: what
  // counts is the lack of faces.
  const Case cases[] = {
      {InputFormat::OBJ, "lines.obj",
       "File (type: OBJ) cannot be parsed into a valid geometry: the file holds no faces."},
      {InputFormat::OBJ, "points.obj",
       "File (type: OBJ) cannot be parsed into a valid geometry: the file holds no faces."},
      {InputFormat::STL, "empty.stl",
       "File (type: STL) cannot be parsed into a valid geometry: the file holds no facets."},
  };
  // The square imported above is already stored, so the check after the loop compares with this
  // count and not with 0.
  const std::size_t stored = server_.uploads().size();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file_name);
    const auto refused = import(mesh_request(c.format, c.file_name));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().text(), c.text);
  }
  EXPECT_EQ(server_.uploads().size(), stored);
}

// The sample paths are relative to the working directory, so the test has to run from a directory
// where ../shared/testdata exists.
TEST_F(CreateFeatureFromFile, ImportsSampleFilesOfOtherToolsThroughTheirReaders) {
  struct Case {
    InputFormat format;
    std::string file;
    // Left empty for formats that need no further choice. Calling an empty std::function throws,
    // hence the test before the call in the loop.
    std::function<void(FileImportRequest&)> choose;
    proto::GeometryType kind;
  };
  const Case cases[] = {
      {InputFormat::GOCAD, "gocad/2triangles.ts", {}, proto::Tin},
      {InputFormat::SEGYPOINT, "segy/small.sgy", {}, proto::PointSet},
      {InputFormat::RESQML, "resqml/tic_tac_toe.epc",
       [](FileImportRequest& r) {
         // Selects the object inside the package by its UUID, passed as raw bytes. The UUID
         // belongs to this sample file and has to change with it.
         r.import_options.reader.sub_feature_id =
             kel_parsers::resqml::parse_uuid("9dbb079e-c91d-11eb-9293-80e650222718")->bytes;
       },
       proto::SGrid},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const auto path = std::filesystem::absolute("../shared/testdata/" + c.file);
    auto request = testing::surface_file_request(path, path.stem().string(), c.format);
    if (c.choose) c.choose(request);
    const auto feature = import(request);
    ASSERT_TRUE(feature.has_value()) << feature.error().text();
    const auto upload = server_.uploads().back();
    EXPECT_EQ(upload.id, feature->id);
    ASSERT_FALSE(upload.parts.empty());
    EXPECT_EQ(upload.parts[0].header.feature_type(), c.kind);
    EXPECT_TRUE(upload.collection.footer_received);
  }
}

TEST_F(CreateFeatureFromFile, AnHdf5FileThatCrashesTheLibraryEndsItsReaderAndNotTheImports) {
  // The package the HDF5 fuzz target imports, beside it a file that crashes HDF5's own reader of
  // group metadata: the library parses it in a reader process of the import's, which it ends.
  const std::filesystem::path fuzz = "fuzz/resqml_hdf5";
  std::filesystem::copy_file(fuzz / "model.epc", folder_.path() / "model.epc");
  // The damaged file takes the name model.h5 next to the package, and that is the name the
  // expected error text reports.
  std::filesystem::copy_file(fuzz / "library_crashes/corrupt_local_heap.h5",
                             folder_.path() / "model.h5");
  // Inspection reads the package's parts, not its arrays.
  const auto headers =
      parse_file_header(InputFormat::RESQML, testing::kSubdividedType, folder_.path(), "model.epc");
  ASSERT_TRUE(headers) << headers.error().text();
  EXPECT_EQ(headers->size(), 1u);
  auto request = testing::surface_file_request(
      std::filesystem::absolute(folder_.path()) / "model.epc", "model", InputFormat::RESQML);
  request.import_options.reader.sub_feature_id =
      kel_parsers::resqml::parse_uuid("aaaaaaaa-0000-0000-0000-000000000001")->bytes;
  // Unlike the inspection above, the import needs the point array, so only here is the damaged
  // file read. The crash has to come back as an ordinary error result, with nothing uploaded.
  const auto refused = import(request);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text(),
            "model.h5 is damaged: reading /g/Points ended the HDF5 reader (SIGSEGV)");
  EXPECT_TRUE(server_.uploads().empty());

  // The same process goes on to import a sound package.
  const auto sample = std::filesystem::absolute("../shared/testdata/resqml/tic_tac_toe.epc");
  auto sound = testing::surface_file_request(sample, "tic_tac_toe", InputFormat::RESQML);
  sound.import_options.reader.sub_feature_id =
      kel_parsers::resqml::parse_uuid("9dbb079e-c91d-11eb-9293-80e650222718")->bytes;
  const auto feature = import(sound);
  ASSERT_TRUE(feature.has_value()) << feature.error().text();
  EXPECT_EQ(server_.uploads().back().id, feature->id);
}

TEST_F(CreateFeatureFromFile, ATemporalSegyImportCarriesZAxisCode2InEveryHeader) {
  const auto path = std::filesystem::absolute("../shared/testdata/segy/small.sgy");
  const auto feature =
      import(testing::surface_file_request(path, "small", InputFormat::SEGYPOINT, 2));
  ASSERT_TRUE(feature.has_value()) << feature.error().text();
  const auto upload = server_.uploads().back();
  EXPECT_EQ(upload.id, feature->id);
  EXPECT_EQ(upload.collection.header.coordinatesystem(), 2);
  ASSERT_FALSE(upload.parts.empty());
  for (const auto& part : upload.parts) EXPECT_EQ(part.header.coordinatesystem(), 2);
}

TEST_F(CreateFeatureFromFile, AVoxetIsCreatedWithTheBoxOfItsGrid) {
  // 10 x 20 x 5 nodes along axes that span 20, 60 and 20 from (100, 200, -50), with one
  // property of 4-byte floats, all 0.
  std::ofstream(folder_.path() / "cube.vo")
      << "GOCAD Voxet 1\nHEADER {\nname:cube\n}\nAXIS_O 100 200 -50\nAXIS_U 20 0 0\n"
         "AXIS_V 0 60 0\nAXIS_W 0 0 20\nAXIS_MIN 0 0 0\nAXIS_MAX 1 1 1\nAXIS_N 10 20 5\n"
         "PROPERTY 1 density\nPROP_ESIZE 1 4\nPROP_ETYPE 1 IEEE\nPROP_FORMAT 1 RAW\n"
         "PROP_FILE 1 cube_density@@\nEND\n";
  // 10 x 20 x 5 nodes of 4 bytes make 4000 bytes, which agrees with AXIS_N and PROP_ESIZE in the
  // text above. Change them together.
  std::ofstream(folder_.path() / "cube_density@@", std::ios::binary)
      << std::string(10 * 20 * 5 * 4, '\0');
  const auto feature =
      import(testing::surface_file_request(folder_.path() / "cube.vo", "cube", InputFormat::GOCAD));
  ASSERT_TRUE(feature.has_value()) << feature.error().text();
  const auto upload = server_.uploads().back();
  ASSERT_EQ(upload.parts.size(), 1u);
  const auto& voxet = upload.parts[0].header;
  ASSERT_EQ(voxet.feature_type(), proto::Voxet);
  EXPECT_TRUE(upload.parts[0].points.empty());
  // The box of the grid as the reader sent it: from the origin moved to the lower index corner,
  // as many steps along each axis as the index box is wide. These axes are axis-aligned.
  const auto& grid = voxet.grid_extras();
  const auto& axes = grid.orientation();
  const auto& lower = grid.bounds().lower();
  const auto& upper = grid.bounds().upper();
  // Both ends of the box along w. If the axis step is negative, the upper index has the lower z,
  // so the checks below take the smaller value as origin and the absolute difference as height.
  const double low_z = voxet.origin().z() + static_cast<double>(lower.w()) * axes.dw().z();
  const double high_z = voxet.origin().z() + static_cast<double>(upper.w()) * axes.dw().z();
  // The expected values come from the uploaded header and not from the numbers in the file, so the
  // test does not depend on how the reader turns spans and node counts into steps.
  EXPECT_DOUBLE_EQ(feature->bbox.o.x,
                   voxet.origin().x() + static_cast<double>(lower.u()) * axes.du().x());
  EXPECT_DOUBLE_EQ(feature->bbox.o.y,
                   voxet.origin().y() + static_cast<double>(lower.v()) * axes.dv().y());
  EXPECT_DOUBLE_EQ(feature->bbox.o.z, std::min(low_z, high_z));
  EXPECT_DOUBLE_EQ(feature->bbox.u.u, static_cast<double>(upper.u() - lower.u()) * axes.du().x());
  EXPECT_DOUBLE_EQ(feature->bbox.v.v, static_cast<double>(upper.v() - lower.v()) * axes.dv().y());
  EXPECT_DOUBLE_EQ(feature->bbox.w.w, std::abs(high_z - low_z));
  // With an empty index box the comparisons above would hold as 0 == 0; this rules that out.
  EXPECT_GT(feature->bbox.u.u, 0.0);
}

TEST_F(CreateFeatureFromFile, ReportsEachFailureWithItsOwnText) {
  struct Case {
    std::string label;
    std::function<void(FileImportRequest&)> change;
    // An empty text means that only the failure is checked, not its wording.
    std::string text;
    // The commit is made before file name, z axis, SRS and format are examined, so these failures
    // still leave a new commit on the server. Only the case with a given commit id expects none.
    bool commit_created;
  };
  // Each change is applied to a fresh valid profile request. The SFS case relies on this: the
  // request still names L_north.shp, a binary shapefile, which the text reader turns down.
  const Case cases[] = {
      {"unsupported format", [](auto& r) { r.input_format = InputFormat::IFC; },
       "IFC is an unsupported input format", true},
      {"KML", [](auto& r) { r.input_format = InputFormat::KML; },
       "KML is an unsupported input format", true},
      {"path without file name", [](auto& r) { r.file_name = ".."; },
       "Path without filename passed", true},
      {"non-UTF-8 file name", [](auto& r) { r.file_name = "\xff.shp"; }, "None UTF8 path passed",
       true},
      {"z axis 0", [](auto& r) { r.z_axis = 0; }, "Could not identify z-axis type.", true},
      {"z axis 3", [](auto& r) { r.z_axis = 3; }, "Could not identify z-axis type.", true},
      {"bad EPSG text", [](auto& r) { r.srs = srs_choice::Epsg{"x"}; },
       "Passed EPSG code, but no code number", true},
      {"reader's own error", [](auto& r) { r.input_format = InputFormat::SFS; },
       "The file is a binary shapefile, which cannot be read as SFS text", true},
      {"navigation line of a SEG-Y import",
       [](auto& r) {
         r.input_format = InputFormat::SEGY;
         r.import_options.segy = SegyImportOptions{};
         r.import_options.segy->navigation_file = "nav.txt";
       },
       "Navigation file must be in the Gocad, Shapefile, X3dom or Ifc format.", true},
      {"given commit, missing file",
       [](auto& r) {
         r.commit_id = 7;
         r.file_name = "missing.shp";
       },
       "", false},
  };
  for (const auto& c : cases) {
    // Commits pile up on the shared server from case to case, so each case checks the increase and
    // not the total.
    const auto before = auto_created_commits();
    auto request = profile_request();
    c.change(request);
    const auto feature = import(request);
    ASSERT_FALSE(feature.has_value()) << c.label;
    if (!c.text.empty()) {
      EXPECT_EQ(feature.error().text(), c.text) << c.label;
    }
    EXPECT_EQ(auto_created_commits() - before, c.commit_created ? 1u : 0u) << c.label;
  }
  EXPECT_TRUE(server_.uploads().empty());
}

TEST_F(CreateFeatureFromFile, AReaderFailingAfterOpeningCancelsTheCallAndReportsItsOwnError) {
  auto request = profile_request();
  // The position line still exists and only the horizon's file is missing, so the reader gets
  // under way before it fails.
  request.import_options.reader.line_files = {{"Horizon", (folder_.path() / "none.shp").string()}};
  const auto feature = import(request);
  ASSERT_FALSE(feature.has_value());
  // The wording of the reader's error is left open. What matters is that an error about the upload
  // does not take its place.
  EXPECT_EQ(feature.error().text().find("Upload"), std::string::npos) << feature.error().text();
  EXPECT_TRUE(server_.uploads().empty());
}

TEST_F(CreateFeatureFromFile, PassesTheServersErrorsThrough) {
  kel_testing::Fault fault;
  // The fault makes the server answer the create call itself with an error, so the failure comes
  // from the far side and not from the reader.
  fault.method = kel_testing::Method::create_feature2;
  fault.error = kel_testing::ErrorEnvelope{"AccessDenied", "No write access", ""};
  ASSERT_TRUE(server_.add_fault(fault).has_value());
  const auto feature = import(profile_request());
  ASSERT_FALSE(feature.has_value());
  // Only the end is compared, which leaves room for text in front of the server's message. The
  // typed lookup below shows that the error keeps its type on the way and is not reduced to a
  // string.
  EXPECT_TRUE(feature.error().text().ends_with("No write access")) << feature.error().text();
  ASSERT_NE(feature.error().error_as<KelProtoError>(), nullptr);
}

TEST_F(CreateFeatureFromFile, ADisconnectedClientFailsBeforeTheFormatIsLookedAt) {
  auto request = profile_request();
  // A given commit id avoids the commit creation that -1 would ask for, so the error seen belongs
  // to the feature creation.
  request.commit_id = 3;
  request.input_format = InputFormat::VTKBIN;
  drop_api_client(client_);
  const auto feature = create_feature_from_file(client_, {}, request);
  ASSERT_FALSE(feature.has_value());
  EXPECT_EQ(feature.error().text(), "self.client is a nullptr");
}

TEST_F(CreateFeatureFromFile, UploadsAShapefileFeature) {
  // commit_id and z_axis keep their defaults. The single automatic commit expected at the end
  // shows that the default commit id also asks for a new commit.
  FileImportRequest request;
  // The EPSG code is given as text here, where the profile request uses a numeric id. The "x" in
  // the failure cases is the same form without a number.
  request.srs = srs_choice::Epsg{"25832"};
  request.feature_class_id = 20;
  request.folder = folder_.path().string();
  request.file_name = "H_north.shp";
  request.name = "horizon";
  request.input_format = InputFormat::SHP;
  request.import_options.geometry_type = 5;
  const auto feature = import(request);
  ASSERT_TRUE(feature.has_value()) << feature.error().text();
  const auto uploads = server_.uploads();
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(feature->id, uploads.front().id);
  ASSERT_EQ(uploads.front().parts.size(), 1u);
  EXPECT_EQ(uploads.front().parts.front().points.size(), 3u);
  EXPECT_EQ(auto_created_commits(), 1u);
}

TEST_F(CreateFeatureFromFile, InspectsTheHeadersOfAShapefile) {
  // Inspection takes no client: the attributes come back under their names from the file, with no
  // class mapping to ids.
  const auto headers =
      parse_file_header(InputFormat::SHP, kProfileType, folder_.path(), "L_north.shp");
  ASSERT_TRUE(headers.has_value()) << headers.error().text();
  ASSERT_EQ(headers->size(), 1u);
  const auto& header = headers->front();
  EXPECT_EQ(header.geometry_kind, kel_parsers::GeometryKind::MultiLine);
  ASSERT_EQ(header.attributes.size(), 1u);
  EXPECT_EQ(header.attributes.front().key, kel_geometry::AttributeKey::custom("Author"));
  EXPECT_EQ(header.attributes.front().value, kel_geometry::AttributeValue(std::string("Ada")));
  // A reader's failure comes back unchanged.
  const auto missing = parse_file_header(InputFormat::SHP, kProfileType, folder_.path(), "x.shp");
  EXPECT_FALSE(missing.has_value());
}

// A plain TEST without the fixture, as feature_of_reply works on a reply built by hand and needs
// no server.
TEST(CreateCallReply, EmptyAndIncompleteRepliesAreErrors) {
  kel_network::sending_geometry::CreateCallReply reply;
  auto empty = feature_of_reply(reply);
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error().text(), "Create feature returned no result");
  // Calling the mutable accessor makes the inner message present but leaves it empty. The reply
  // thus gets past the first check and fails at the next one, for the lack of a description.
  reply.response.mutable_response();
  auto without_description = feature_of_reply(reply);
  ASSERT_FALSE(without_description.has_value());
  EXPECT_EQ(without_description.error().text(), "Feature description is set");
}

}  // namespace
}  // namespace kel3_api
