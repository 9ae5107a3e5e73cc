// RESQML grids streamed to the Kel test server over TLS: what the server holds is compared with
// values the test computes itself, from the sample's HDF5 file and from the format's definition.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "folder_test.hpp"
#include "kel_parsers/resqml/grid_layout.hpp"
#include "kel_parsers/resqml/resqml.hpp"
#include "kel_parsers/resqml/uuid.hpp"
#include "kel_testing/temporary_directory.hpp"
#include "package_files.hpp"
#include "reader_upload.hpp"

namespace kel_parsers::resqml {
namespace {

using namespace node_flag_bits;

std::string flag_bytes(const std::vector<std::uint32_t>& words) {
  std::string bytes;
  for (const std::uint32_t word : words) {
    for (const int shift : {24, 16, 8, 0}) bytes.push_back(static_cast<char>(word >> shift & 0xFF));
  }
  return bytes;
}

// Bit 23 on every node that is the lowest corner of no cell: each cell of these grids is defined.
std::vector<std::uint32_t> edge_flags(std::int64_t ni, std::int64_t nj, std::int64_t nk) {
  std::vector<std::uint32_t> words;
  for (std::int64_t k = 0; k <= nk; ++k)
    for (std::int64_t j = 0; j <= nj; ++j)
      for (std::int64_t i = 0; i <= ni; ++i)
        words.push_back(i == ni || j == nj || k == nk ? cell_undefined : 0u);
  return words;
}

ReaderImportOptions options_for(std::string_view uuid) {
  auto options = default_reader_options();
  options.sub_feature_id = parse_uuid(uuid)->bytes;
  return options;
}

TEST(ResqmlUpload, SampleGridArrivesWithItsNodesPropertiesAndNodeFlags) {
  const std::filesystem::path folder{test::kSampleFolder};
  const std::string file{test::kSampleFile};
  const auto feature = kel_parsers::testing::stream_to_test_server(
      [&](auto target) {
        return parse_file(folder, file, options_for(test::kSampleGridUuid), std::move(target));
      },
      {300, 301, 302});

  ASSERT_EQ(feature.parts.size(), 1u);
  const auto& part = feature.parts[0];
  EXPECT_EQ(part.header.feature_type(), proto::SGrid);
  EXPECT_TRUE(part.footer_received);
  const auto nodes = test::sample_grid_nodes();
  ASSERT_EQ(part.points.size(), nodes.size());
  for (std::size_t n = 0; n < nodes.size(); ++n) {
    EXPECT_EQ(part.points[n], (kel_testing::UploadedPoint{nodes[n][0], nodes[n][1], nodes[n][2]}))
        << n;
  }
  // DZ, DY and DX in the grid's relationship order, each 1.0 in all nine cells.
  ASSERT_EQ(part.properties.size(), 3u);
  const char* names[] = {"DZ", "DY", "DX"};
  for (std::size_t p = 0; p < 3; ++p) {
    EXPECT_EQ(part.properties[p].header.name(), names[p]);
    const auto& floats = part.properties[p].values.floats().floats();
    EXPECT_EQ(std::vector<double>(floats.begin(), floats.end()), std::vector<double>(9, 1.0));
  }
  EXPECT_TRUE(part.split_nodes.empty());
  ASSERT_EQ(part.flags.count(proto::NodeFlags), 1u);
  EXPECT_EQ(part.flags.at(proto::NodeFlags), flag_bytes(edge_flags(3, 3, 1)));
  EXPECT_TRUE(feature.collection.footer_received);
}

// A 2 x 1 x 2 grid cut by a fault along x = 1: column (1, 0) lies 5 deeper than column (0, 0).
// Pillars 1 and 4 (i = 1) each have a split coordinate line that column 1 uses; the pillars
// stay at (i, j, 10 k), the split lines lie at (1, j, 10 k + 5) on every node layer. The local
// CRS puts its origin at (500000, 6000000), 100 below the datum, turns its axes 30 degrees
// clockwise and counts z downward.
class FaultedGrid : public test::FolderTest {
 protected:
  static constexpr std::int64_t kNi = 2, kNj = 1, kNk = 2;
  static constexpr double kX0 = 500000, kY0 = 6000000, kZ0 = 100;

  void SetUp() override {
    FolderTest::SetUp();
    if (HasFatalFailure()) return;

    std::vector<double> rows;  // [k][row][xyz]: six pillars, then the two split lines
    for (std::int64_t k = 0; k <= kNk; ++k) {
      for (std::int64_t j = 0; j <= kNj; ++j)
        for (std::int64_t i = 0; i <= kNi; ++i)
          rows.insert(rows.end(), {double(i), double(j), 10.0 * k});
      for (const double j : {0.0, 1.0}) rows.insert(rows.end(), {1.0, j, 10.0 * k + 5});
    }
    test::GridXml grid{.title = "faulted",
                       .ni = kNi,
                       .nj = kNj,
                       .nk = kNk,
                       .cell_flags_path = "/g/CellFlags",
                       .pillar_count = 6,
                       .split_lines = 2};
    test::CrsPlacement placement{kX0, kY0, kZ0, "30", "dega", true};
    test::write_package(folder_->path(), "fault",
                        {{"IjkGridRepresentation", grid.uuid, test::grid_xml(grid), {"Hdf5File"}},
                         {"LocalDepth3dCrs",
                          std::string(test::kCrsUuid),
                          test::depth_crs_xml(test::kCrsUuid, 32631, placement),
                          {"Hdf5File"}}},
                        {{"/g/Points", {3, 8, 3}, rows},
                         {"/g/CellFlags", {2, 1, 2}, std::vector<std::uint8_t>{1, 1, 1, 1}},
                         {"/g/PillarIndices", {2}, std::vector<std::int64_t>{1, 4}},
                         {"/g/Elements", {2}, std::vector<std::int64_t>{1, 1}},
                         {"/g/CumulativeLength", {2}, std::vector<std::int64_t>{1, 2}}});
  }

  // Local to projected as RESQML defines it: x along (cos a, -sin a), y along (sin a, cos a).
  static kel_testing::UploadedPoint placed(double x, double y, double z) {
    const double a = 30.0 * std::acos(-1.0) / 180.0;
    return {kX0 + x * std::cos(a) + y * std::sin(a), kY0 - x * std::sin(a) + y * std::cos(a),
            -(z + kZ0)};
  }
};

void expect_near(const proto::Point& got, const kel_testing::UploadedPoint& expected,
                 const std::string& what) {
  EXPECT_NEAR(got.x(), expected.x, 1e-6) << what;
  EXPECT_NEAR(got.y(), expected.y, 1e-6) << what;
  EXPECT_NEAR(got.z(), expected.z, 1e-6) << what;
}

TEST_F(FaultedGrid, ArrivesWithItsSplitLinesOnEveryNodeLayerInProjectedCoordinates) {
  const auto feature = kel_parsers::testing::stream_to_test_server([&](auto target) {
    return parse_file(folder_->path(), "fault.epc", options_for(test::kGridUuid),
                      std::move(target));
  });
  ASSERT_EQ(feature.parts.size(), 1u);
  const auto& part = feature.parts[0];
  EXPECT_EQ(part.header.feature_type(), proto::SGrid);

  ASSERT_EQ(part.points.size(), 18u);
  std::size_t n = 0;
  for (std::int64_t k = 0; k <= kNk; ++k) {
    for (std::int64_t j = 0; j <= kNj; ++j) {
      for (std::int64_t i = 0; i <= kNi; ++i, ++n) {
        const auto expected = placed(double(i), double(j), 10.0 * k);
        EXPECT_NEAR(part.points[n].x, expected.x, 1e-6) << n;
        EXPECT_NEAR(part.points[n].y, expected.y, 1e-6) << n;
        EXPECT_NEAR(part.points[n].z, expected.z, 1e-6) << n;
      }
    }
  }

  // Line by line, layer by layer: node 6 k + pillar, the split line's own position. Column 1 is
  // (1, 0): the pillar's own column (1, 0) for pillar 1 at (1, 0), and column (pi, pj - 1) for
  // pillar 4 at (1, 1).
  struct Expected {
    std::uint64_t vertex;
    kel_testing::UploadedPoint destination;
    std::vector<bool> shifted;
  };
  std::vector<Expected> expected;
  std::vector<std::uint32_t> flags = edge_flags(kNi, kNj, kNk);
  for (const auto& [pillar, j, shifted] :
       {std::tuple{1u, 0.0,
                   std::vector<bool>{true, false, false, false, true, false, false, false}},
        std::tuple{4u, 1.0,
                   std::vector<bool>{false, false, true, false, false, false, true, false}}}) {
    for (std::int64_t k = 0; k <= kNk; ++k) {
      const std::uint64_t vertex = 6 * static_cast<std::uint64_t>(k) + pillar;
      expected.push_back({vertex, placed(1.0, j, 10.0 * k + 5), shifted});
      flags[vertex] |= split_line;
    }
  }
  ASSERT_EQ(part.split_nodes.size(), expected.size());
  for (std::size_t s = 0; s < expected.size(); ++s) {
    const auto& node = part.split_nodes[s];
    const std::string what = "split node " + std::to_string(s);
    EXPECT_EQ(node.vertex_index(), expected[s].vertex) << what;
    expect_near(node.destination(), expected[s].destination, what);
    EXPECT_EQ(std::vector<bool>(node.shifted_cells().begin(), node.shifted_cells().end()),
              expected[s].shifted)
        << what;
  }
  ASSERT_EQ(part.flags.count(proto::NodeFlags), 1u);
  EXPECT_EQ(part.flags.at(proto::NodeFlags), flag_bytes(flags));
  EXPECT_TRUE(part.footer_received);
  EXPECT_TRUE(feature.collection.footer_received);
}

}  // namespace
}  // namespace kel_parsers::resqml
