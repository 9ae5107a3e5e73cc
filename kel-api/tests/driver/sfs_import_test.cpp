// SFS and SFSPLUS files imported through the driver to the Kel test server over TLS: what the
// server holds equals what the test wrote; their header inspection; and SFS files as the
// navigation line of a SEG-Y import.
#include <gtest/gtest.h>

#include <cmath>
#include <kel_testing/temporary_directory.hpp>

#include "../server_fixture.hpp"
#include "file_request.hpp"
#include "kel_api/driver/file_import.hpp"
#include "kel_api/driver/header_inspection.hpp"
#include "kel_api/feature_api.hpp"
#include "line_shapefile.hpp"
#include "sfs_samples.hpp"
#include "uploaded_parts.hpp"

namespace kel3_api {
namespace {

using kel_geometry::NumericColumn;
using kel_geometry::OptionalColumn;
using kel_geometry::Point;
using kel_parsers::sfs::testing::add_properties;
using kel_parsers::sfs::testing::empty;
using kel_parsers::sfs::testing::geometry_samples;
using kel_parsers::sfs::testing::join;
using kel_parsers::sfs::testing::line_points;
using kel_parsers::sfs::testing::linestring;
using kel_parsers::sfs::testing::multilinestring;
using kel_parsers::sfs::testing::multipolygon;
using kel_parsers::sfs::testing::net;
using kel_parsers::sfs::testing::parts_of;
using kel_parsers::sfs::testing::point;
using kel_parsers::sfs::testing::Sample;
using kel_parsers::sfs::testing::side_file_text;
using kel_parsers::sfs::testing::SideColumn;
using kel_parsers::sfs::testing::Style;
using kel_parsers::sfs::testing::tin;
using kel_parsers::sfs::testing::write_file;

using testing::kSubdividedType;

// Each test gets its own server, folder and client. It writes input files into the folder, builds
// an import with request(), and passes the result to stored() to read back what the server holds.
class SfsDriverImport : public ::testing::Test {
 protected:
  // A fatal failure here also keeps the test body from running, so the tests can take client_ as
  // connected.
  void SetUp() override {
    auto client = testing::connect_demo(server_);
    ASSERT_TRUE(client.has_value()) << client.error().text();
    client_ = std::move(*client);
  }

  void write(const std::string& name, std::string_view text) const {
    write_file(folder_.path() / name, text);
  }

  // The format comes from the caller, not from the file's extension, so a test can read one file
  // under two formats.
  FileImportRequest request(const std::string& file_name, InputFormat format) const {
    auto request = testing::surface_file_request(folder_.path() / file_name, file_name, format);
    request.import_options.geometry_type = kSubdividedType;
    return request;
  }

  // The one upload the import stored, after checking it is the feature the import reported.
  kel_testing::UploadedFeature stored(const Result<FeatureRecord>& feature) const {
    // The checks are EXPECT, not ASSERT, because gtest's fatal assertions work only in functions
    // that return void. The early return below therefore has to stop the use of a failed result.
    EXPECT_TRUE(feature.has_value()) << feature.error().text();
    const auto uploads = server_.uploads();
    EXPECT_FALSE(uploads.empty());
    if (!feature || uploads.empty()) return {};
    // The latest upload is the one compared, as a test may import several times to the same
    // server.
    EXPECT_EQ(uploads.back().id, feature->id);
    EXPECT_TRUE(uploads.back().collection.footer_received);
    for (const auto& part : uploads.back().parts) EXPECT_TRUE(part.footer_received);
    return uploads.back();
  }

  // Members are destroyed in reverse order, so client_ goes before the folder and the server it is
  // connected to.
  kel_testing::TestServer server_ = testing::start_server(testing::demo_scenario());
  kel_testing::TemporaryDirectory folder_ = *kel_testing::TemporaryDirectory::create("sfs-driver");
  ApiClient client_;
};

TEST_F(SfsDriverImport, AnSfsplusFileArrivesAsWritten) {
  // Every geometry keyword, pretty-printed, with empty geometries between them; the last, a
  // tetrahedron net of five vertices, receives the side file's values.
  std::vector<Sample> samples = geometry_samples(true, Style{",\n\t"});
  // The empty multipolygon becomes the fourth sample, so a reader must carry on with the right
  // geometry after it.
  samples.insert(samples.begin() + 3, empty("multipolygon", true));
  samples.push_back(empty("point", false));
  samples.push_back(empty("geometrycollection", false));
  // Three tetrahedra index the five vertices from 0. Five vertices match the five values of each
  // column below, so this net has to stay last.
  samples.push_back(net<4>({{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {0, 0, 10}, {10, 10, 10}},
                           {{{0, 1, 2, 3}}, {{1, 2, 3, 4}}, {{4, 3, 2, 1}}}));
  Sample file = join(samples, "\r\n");
  // Each column gives its name, type text, raw texts and expected values. In number columns the
  // second list marks missing values: "" becomes 0 and missing, while "nan" is a value. In the
  // others "" is expected as false or as an empty string. "11" is not true, and " top " loses its
  // outer blanks but "mid dle" keeps its inner one. 9007199254740993 is 2^53 + 1, which a detour
  // through double would round to an even neighbour.
  const std::vector<SideColumn> columns = {
      {"depth",
       "float 8 bytes",
       {"1.5", "", "-2e3", "nan", "7"},
       NumericColumn<double>{{1.5, 0.0, -2000.0, NAN, 7.0}, {false, true, false, false, false}}},
      {"thin",
       "float 4 bytes",
       {"0.1", "0.25", "", "1e3", "-3"},
       NumericColumn<float>{{0.1F, 0.25F, 0.0F, 1000.0F, -3.0F},
                            {false, false, true, false, false}}},
      {"zone",
       "int",
       {"1", "-2", "", "+4", "9007199254740993"},
       NumericColumn<std::int64_t>{{1, -2, 0, 4, 9007199254740993},
                                   {false, false, true, false, false}}},
      {"seen",
       "bool",
       {"1", "0", "", "11", "1"},
       OptionalColumn<bool>{true, false, false, false, true}},
      {"label",
       "string",
       {" top ", "", "mid dle", "\xc3\xa4", "x"},
       OptionalColumn<std::string>{"top", "", "mid dle", "\xc3\xa4", "x"}},
  };
  add_properties(file.parts, columns);
  write("model_7.sfsp", file.text);
  // The side file's name takes "_property" before the trailing number: model_7 becomes
  // model_property_7. Without a number it goes at the end, as in lines_property.sfs below.
  write("model_property_7.sfsp", side_file_text(columns, true));

  // One id for each of the five columns, in column order, so 301 belongs to "depth".
  auto import = request("model_7.sfsp", InputFormat::SFSPLUS);
  import.entries = {301, 302, 303, 304, 305};
  const auto upload = stored(kelr_create_feature(client_, import));
  auto parts = parts_of(upload);
  // NaN equals nothing, itself included: compare its place, then the rest.
  auto& depth = std::get<NumericColumn<double>>(parts.back().properties.at(0).data);
  // Both references are mutable and point into the compared parts, so overwriting element 3
  // changes what the comparison below sees.
  auto& expected_depth = std::get<NumericColumn<double>>(file.parts.back().properties.at(0).data);
  // Fatal, because values[3] is read and written next.
  ASSERT_EQ(depth.values.size(), 5u);
  EXPECT_TRUE(std::isnan(depth.values[3]));
  depth.values[3] = expected_depth.values[3] = 0.0;
  EXPECT_EQ(parts, file.parts);
  ASSERT_EQ(upload.parts.size(), file.parts.size());
  // Comparing the parts says nothing of ids here, so the first requested id is checked on the
  // header itself.
  EXPECT_EQ(upload.parts.front().header.properties(0).feature_property_id(), 301);
}

TEST_F(SfsDriverImport, AnSfsFileArrivesAsWritten) {
  std::vector<Sample> samples = geometry_samples(false, Style{});
  samples.insert(samples.begin(), empty("tin", false));
  // Two lines of three and two points make five points in the last geometry, one for each value in
  // the columns below.
  samples.push_back(multilinestring({line_points(3, 1), line_points(2, 7)}, true));
  Sample file = join(samples, "\n");
  const std::vector<SideColumn> columns = {
      {"age",
       "int",
       {"100", "200", "", "400", "500"},
       NumericColumn<std::int64_t>{{100, 200, 0, 400, 500}, {false, false, true, false, false}}},
      {"unit",
       "string",
       {"a", "b", "c", "d", "e"},
       OptionalColumn<std::string>{"a", "b", "c", "d", "e"}},
  };
  add_properties(file.parts, columns);
  // Blank lines before and after the geometries must not add parts or fail the read.
  write("lines.sfs", "\n" + file.text + "\n\n");
  write("lines_property.sfs", side_file_text(columns));
  auto import = request("lines.sfs", InputFormat::SFS);
  import.entries = {1, 2};
  // No column holds a NaN, so the parts can be compared whole.
  EXPECT_EQ(parts_of(stored(kelr_create_feature(client_, import))), file.parts);
}

TEST_F(SfsDriverImport, AFailingReadStoresNothing) {
  // The net itself is one plain triangle with indices in range, which leaves the SFS format as the
  // reason for the refusal.
  write("net.sfs", net<3>({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{{0, 1, 2}}}).text);
  const auto feature = kelr_create_feature(client_, request("net.sfs", InputFormat::SFS));
  ASSERT_FALSE(feature.has_value());
  EXPECT_EQ(feature.error().text(), "Trianglenet/Tetrahedronnet only supported in SFSP");
  // The error alone would not show that no partial feature was left behind.
  EXPECT_TRUE(server_.uploads().empty());
}

TEST_F(SfsDriverImport, AStreamTheServerEndsEarlyIsAnErrorNotAnAbort) {
  // More batches than the upload channel holds, so the reader still sends when the stream ends.
  std::vector<Point> line;
  // x grows by 0.5 and y cycles through 0 to 12, so point 14 is (7, 1, 0) and no two neighbours
  // coincide.
  for (int i = 0; i < 600'000; ++i) line.push_back({i * 0.5, 1.0 * (i % 13), 0});
  write("long.sfs", linestring(line, false).text);
  kel_testing::Fault fault;
  fault.method = kel_testing::Method::create_feature2;
  // The server ends the stream after two messages, long before the 600,000 points are through.
  fault.end_stream_after = 2;
  ASSERT_TRUE(server_.add_fault(fault).has_value());
  const auto feature = kelr_create_feature(client_, request("long.sfs", InputFormat::SFS));
  ASSERT_FALSE(feature.has_value());
  EXPECT_FALSE(feature.error().text().empty());
  EXPECT_TRUE(server_.uploads().empty());
}

TEST_F(SfsDriverImport, InspectsKindAndSfsplusSideFileProperties) {
  // The upper-case extension and lower-case keyword must both be accepted. The net is one
  // triangle: three vertices, then their indices.
  write("surface.SFSP", "trianglenet z ((0 0 0, 1 0 0, 0 1 0), 0 1 2)");
  // The types stand on the first line and the names on the second, so "d" is a float. The value
  // block is opened but never filled, which shows that inspection needs only the two header lines.
  write("surface_property.SFSP", "float;int;bool;string;float 4 bytes\nd;n;b;s;f\n(");
  const auto plus =
      parse_file_header(InputFormat::SFSPLUS, kSubdividedType, folder_.path(), "surface.SFSP");
  ASSERT_TRUE(plus.has_value()) << plus.error().text();
  ASSERT_EQ(plus->size(), 1u);
  EXPECT_EQ(plus->front().name, "surface");
  EXPECT_EQ(plus->front().geometry_kind, kel_parsers::GeometryKind::Tin);
  using kel_parsers::PropertyType;
  // A bare "float" counts as 64 bits; only "float 4 bytes" gives Float32.
  EXPECT_EQ(plus->front().properties,
            (std::vector<kel_parsers::HeaderProperty>{{"d", PropertyType::Float64, false},
                                                      {"n", PropertyType::Int64, false},
                                                      {"b", PropertyType::Bool, false},
                                                      {"s", PropertyType::String, false},
                                                      {"f", PropertyType::Float32, false}}));
  // Read as SFS, the same file still yields its surface, though an import refuses such a net, but
  // the side file's properties are left out.
  const auto plain =
      parse_file_header(InputFormat::SFS, kSubdividedType, folder_.path(), "surface.SFSP");
  ASSERT_TRUE(plain.has_value()) << plain.error().text();
  ASSERT_EQ(plain->size(), 1u);
  EXPECT_TRUE(plain->front().properties.empty());
  // A point-set class expects no triangulated surface.
  const auto none = parse_file_header(InputFormat::SFSPLUS, 0, folder_.path(), "surface.SFSP");
  // A kind that does not fit the class gives an empty list, not an error.
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
}

// Positions `count` traces evenly along the polyline, by length, first and last on its ends.
std::vector<Point> evenly_along(const std::vector<Point>& line, std::size_t count) {
  // ends[k] is the length from the start of the line to the end of segment k. Segments of 300 and
  // 400 give {300, 700}. The line needs at least two points, and no two neighbours may coincide,
  // as the segment length is a divisor below.
  std::vector<double> ends;
  double total = 0;
  for (std::size_t k = 1; k < line.size(); ++k) {
    total +=
        std::hypot(line[k].x - line[k - 1].x, line[k].y - line[k - 1].y, line[k].z - line[k - 1].z);
    ends.push_back(total);
  }
  std::vector<Point> points;
  for (std::size_t i = 0; i < count; ++i) {
    // A single trace stands at the start, which also avoids dividing by zero.
    const double d =
        count == 1 ? 0.0 : total * static_cast<double>(i) / static_cast<double>(count - 1);
    // The bound on k keeps the last segment even if rounding puts d slightly past the total.
    std::size_t k = 0;
    while (k + 1 < ends.size() && d > ends[k]) ++k;
    const double start = k == 0 ? 0.0 : ends[k - 1];
    // With ends {300, 700} and 8 traces, trace 5 has d = 500, so k = 1, start = 300 and t = 200 /
    // 400 = 0.5, halfway along the second segment.
    const double t = (d - start) / (ends[k] - start);
    const Point& a = line[k];
    const Point& b = line[k + 1];
    points.push_back({a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z)});
  }
  return points;
}

TEST_F(SfsDriverImport, PlacesSegyTracesAlongAnSfsNavigationLine) {
  // The corner makes the two segments 300 and 400 long, so spacing by vertex instead of by length
  // would misplace traces.
  const std::vector<Point> line = {{1000, 2000, 0}, {1300, 2000, 0}, {1300, 2400, 0}};
  write("nav.sfs", linestring(line, false).text + "\n");
  // The SFSPLUS line is one line string of a multi-line, with a side file beside it.
  write("nav_2.sfsp", multilinestring({line}, true, Style{",\n  "}).text);
  write("nav_property_2.sfsp", "shot\nint\n(1;2;3)\n");
  // The path is relative to the working directory, so the test has to run from a directory that
  // has ../shared beside it.
  const auto segy = std::filesystem::absolute("../shared/testdata/segy/small.sgy");
  const std::pair<std::string, InputFormat> cases[] = {{"nav.sfs", InputFormat::SEGYPOINT},
                                                       {"nav_2.sfsp", InputFormat::SEGYLINE}};
  for (const auto& [navigation, format] : cases) {
    SCOPED_TRACE(navigation);
    // request() points at the temporary folder, so the folder is replaced by the SEG-Y file's own,
    // and the navigation file is named by its full path.
    FileImportRequest import = request(segy.filename().string(), format);
    import.folder = segy.parent_path().string();
    import.import_options.segy = SegyImportOptions{};
    import.import_options.segy->dimensionality = 2;
    import.import_options.segy->navigation_file = (folder_.path() / navigation).string();
    const auto upload = stored(kelr_create_feature(client_, import));
    ASSERT_EQ(upload.parts.size(), 1u);
    const auto& points = upload.parts[0].points;
    // With more than two traces, some lie between the ends, where the interpolation shows.
    ASSERT_GT(points.size(), 2u);
    const auto expected = evenly_along(line, points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
      // Only x and y are compared with the line; z is left unchecked.
      EXPECT_NEAR(points[i].x, expected[i].x, 1e-6) << i;
      EXPECT_NEAR(points[i].y, expected[i].y, 1e-6) << i;
    }
  }
}

TEST_F(SfsDriverImport, AShapefileAsNavigationLineIsReadAsSfsTextAndRefusedClearly) {
  // The shapefile is a real one with a usable line, so the refusal is about its format and not
  // about damaged content.
  testing::write_lines(folder_.path() / "nav.shp", {{{{1000, 2000}, {1300, 2400}}, {}}});
  const auto segy = std::filesystem::absolute("../shared/testdata/segy/small.sgy");
  FileImportRequest import = request(segy.filename().string(), InputFormat::SEGYPOINT);
  import.folder = segy.parent_path().string();
  import.import_options.segy = SegyImportOptions{};
  import.import_options.segy->dimensionality = 2;
  import.import_options.segy->navigation_file = (folder_.path() / "nav.shp").string();
  const auto feature = kelr_create_feature(client_, import);
  ASSERT_FALSE(feature.has_value());
  EXPECT_EQ(feature.error().text(),
            "The file is a binary shapefile, which cannot be read as SFS text");
  EXPECT_TRUE(server_.uploads().empty());
}

}  // namespace
}  // namespace kel3_api
