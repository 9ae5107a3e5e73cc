// Packages imported into memory: a 2 x 1 x 1 grid written by the test (XML through libzip, arrays
// through HDF5) in its variations, and the public sample package.
#include <gtest/gtest.h>

#include <cmath>

#include "kel_geometry/node_flags.hpp"
#include "kel_parsers/resqml/grid_layout.hpp"
#include "kel_parsers/resqml/read_errors.hpp"
#include "kel_parsers/resqml/resqml.hpp"
#include "kel_parsers/resqml/uuid.hpp"
#include "kel_testing/temporary_directory.hpp"
#include "package_files.hpp"

namespace kel_parsers::resqml {
namespace {

using namespace node_flag_bits;
using test::Dataset;
using test::ObjectPart;

constexpr std::string_view kA = "cccccccc-0000-0000-0000-00000000000a";
constexpr std::string_view kB = "cccccccc-0000-0000-0000-00000000000b";
constexpr std::string_view kC = "cccccccc-0000-0000-0000-00000000000c";
constexpr std::string_view kD = "cccccccc-0000-0000-0000-00000000000d";
constexpr std::string_view kTable = "cccccccc-0000-0000-0000-0000000000ee";
constexpr std::string_view kNowhere = "cccccccc-0000-0000-0000-0000000000ff";
constexpr std::string_view kFault = "cccccccc-0000-0000-0000-000000000fa1";

// Node (i, j, k) lies at (i, j, 10 k); split lines add rows at x = 100 + row.
std::vector<double> rank4_points(std::int64_t ni, std::int64_t nj, std::int64_t nk) {
  std::vector<double> values;
  for (std::int64_t k = 0; k <= nk; ++k)
    for (std::int64_t j = 0; j <= nj; ++j)
      for (std::int64_t i = 0; i <= ni; ++i)
        values.insert(values.end(), {double(i), double(j), 10.0 * k});
  return values;
}

// The same nodes as rows of pillars, followed by `extra_rows` split-line rows per layer.
std::vector<double> rank3_points(std::int64_t ni, std::int64_t nj, std::int64_t nk,
                                 std::int64_t extra_rows) {
  std::vector<double> values;
  for (std::int64_t k = 0; k <= nk; ++k) {
    for (std::int64_t j = 0; j <= nj; ++j)
      for (std::int64_t i = 0; i <= ni; ++i)
        values.insert(values.end(), {double(i), double(j), 10.0 * k});
    for (std::int64_t r = 0; r < extra_rows; ++r)
      values.insert(values.end(), {100.0 + r, 0.0, 10.0 * k});
  }
  return values;
}

std::optional<ReaderImportOptions> options_for(std::string_view uuid) {
  auto options = default_reader_options();
  options.sub_feature_id = parse_uuid(uuid)->bytes;
  return options;
}

struct Package {
  test::GridXml grid{
      .ni = 2, .nj = 1, .nk = 1, .cell_flags_path = "/g/CellFlags", .pillar_count = 6};
  std::vector<std::string> grid_relationships;
  std::vector<ObjectPart> others{{"LocalDepth3dCrs",
                                  std::string(test::kCrsUuid),
                                  test::depth_crs_xml(test::kCrsUuid, 23031),
                                  {"Hdf5File"}}};
  std::vector<Dataset> datasets{
      {"/g/Points", {2, 2, 3, 3}, rank4_points(2, 1, 1)},
      {"/g/CellFlags", {1, 1, 2}, std::vector<std::uint8_t>{1, 0}},
  };

  void write(const std::filesystem::path& folder) const {
    std::vector<ObjectPart> parts{
        {"IjkGridRepresentation", grid.uuid, test::grid_xml(grid), grid_relationships}};
    parts.insert(parts.end(), others.begin(), others.end());
    test::write_package(folder, "model", parts, datasets);
  }
};

class ResqmlImport : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = kel_testing::TemporaryDirectory::create("resqml-import");
    ASSERT_TRUE(made);
    folder_.emplace(std::move(*made));
  }
  auto import(const Package& package,
              std::optional<ReaderImportOptions> options = options_for(test::kGridUuid)) {
    package.write(folder_->path());
    return parse_file(folder_->path(), "model.epc", std::move(options), InMemoryTarget{}).get();
  }
  std::string outcome(const Package& package,
                      std::optional<ReaderImportOptions> options = options_for(test::kGridUuid)) {
    auto result = import(package, std::move(options));
    return result ? "ok" : result.error().text();
  }
  static const kel_geometry::SGrid& sgrid(const kel_geometry::SubdividedGeometry& collection) {
    return std::get<kel_geometry::SGrid>(collection.parts.at(0).kind);
  }
  static std::vector<std::uint32_t> node_flags(const kel_geometry::SGrid& grid) {
    return kel_geometry::words_from_be_bytes(grid.node_flags->flag_data());
  }

  std::optional<kel_testing::TemporaryDirectory> folder_;
};

TEST_F(ResqmlImport, GridNodesInNodeOrderWithUndefinedCellsFlagged) {
  const auto collection = import(Package{});
  ASSERT_TRUE(collection) << collection.error().text();
  EXPECT_EQ(collection->header.name, "grid");
  ASSERT_EQ(collection->parts.size(), 1u);
  const auto& grid = sgrid(*collection);
  EXPECT_EQ(grid.bound, (kel_geometry::GridBound{{0, 0, 0}, {3, 2, 2}}));
  EXPECT_EQ(grid.property_alignment, kel_geometry::PropertyAlignment::CellAligned);
  ASSERT_EQ(grid.points.size(), 12u);
  EXPECT_EQ(grid.points[1], (kel_geometry::Point{1, 0, 0}));
  EXPECT_EQ(grid.points[3], (kel_geometry::Point{0, 1, 0}));
  // The package's local CRS counts z downward: the server's z points up.
  EXPECT_EQ(grid.points[11], (kel_geometry::Point{2, 1, -10}));
  EXPECT_TRUE(grid.split_nodes.empty());
  // Only node 0 is the corner of a cell whose geometry is defined.
  std::vector<std::uint32_t> expected(12, cell_undefined);
  expected[0] = 0;
  EXPECT_EQ(node_flags(grid), expected);
}

TEST_F(ResqmlImport, PillarRowsGiveTheSamePointsAsTheFourDimensionalForm) {
  Package rows;
  rows.datasets[0] = {"/g/Points", {2, 6, 3}, rank3_points(2, 1, 1, 0)};
  const auto from_rows = import(rows);
  const auto from_block = import(Package{});
  ASSERT_TRUE(from_rows && from_block);
  EXPECT_EQ(sgrid(*from_rows).points, sgrid(*from_block).points);
}

TEST_F(ResqmlImport, FailuresAndTheirTexts) {
  struct Case {
    const char* name;
    std::function<void(Package&)> change;
    std::optional<ReaderImportOptions> options = options_for(test::kGridUuid);
    std::string error;  // empty: a library error of some text
  };
  const std::vector<Case> cases = {
      {"right-handed", [](Package& p) { p.grid.right_handed = true; }, options_for(test::kGridUuid),
       "Only non-right-handed grids are supported?"},
      {"no options", [](Package&) {}, std::nullopt, "Subfeature id is not set"},
      {"no sub-feature id", [](Package&) {}, default_reader_options(), "Subfeature id is not set"},
      {"unknown id", [](Package&) {}, options_for(kNowhere),
       "Feature with given subfeature id not found"},
      {"not a grid", [](Package&) {}, options_for(test::kCrsUuid), "Unsupported geometry type"},
      {"two-dimensional points",
       [](Package& p) {
         p.datasets[0] = {"/g/Points", {12, 3}, rank4_points(2, 1, 1)};
       },
       options_for(test::kGridUuid), "Unknown shape of the point array"},
      {"too few points",
       [](Package& p) {
         p.datasets[0] = {"/g/Points", {2, 2, 2, 3}, std::vector<double>(24)};
       },
       options_for(test::kGridUuid),
       "The point array of shape [2, 2, 2, 3] does not cover the grid's nodes"},
      {"cell flags too small",
       [](Package& p) {
         p.datasets[1] = {"/g/CellFlags", {2}, std::vector<std::uint8_t>{1, 1}};
       },
       options_for(test::kGridUuid), "Cell geometry flags do not cover the grid's cells"},
      {"points path missing", [](Package& p) { p.grid.points_path = "/g/Nothing"; },
       options_for(test::kGridUuid), ""},
      {"continuous values declared integer",
       [](Package& p) {
         p.grid_relationships = {"_" + std::string(kA)};
         p.others.push_back(
             {"ContinuousProperty",
              std::string(kA),
              test::continuous_property_xml(kA, "A", "/p/A", "resqml2:IntegerHdf5Array"),
              {"_" + std::string(test::kGridUuid)}});
       },
       options_for(test::kGridUuid), "Incompatible dataset"},
      {"property values too few",
       [](Package& p) {
         p.grid_relationships = {"_" + std::string(kA)};
         p.others.push_back({"ContinuousProperty",
                             std::string(kA),
                             test::continuous_property_xml(kA, "A", "/p/A"),
                             {"Hdf5File"}});
         p.datasets.push_back({"/p/A", {1, 1, 1}, std::vector<double>{1.0}});
       },
       options_for(test::kGridUuid), "Property values do not cover the grid's cells"},
  };
  for (const auto& c : cases) {
    Package package;
    c.change(package);
    const std::string got = outcome(package, c.options);
    if (c.error.empty()) {
      EXPECT_NE(got, "ok") << c.name;
    } else {
      EXPECT_EQ(got, c.error) << c.name;
    }
  }
}

TEST_F(ResqmlImport, MissingHdf5FileFailsBeforeThePackageIsRead) {
  Package{}.write(folder_->path());
  std::filesystem::remove(folder_->path() / "model.h5");
  const auto result =
      parse_file(folder_->path(), "model.epc", std::nullopt, InMemoryTarget{}).get();
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().text(), "Subfeature id is not set");
  EXPECT_TRUE(result.error().error_as<Hdf5Error>() != nullptr);
}

TEST_F(ResqmlImport, PropertiesInColumnOrderWithCodesTranslated) {
  Package package;
  // Relationship order C, A, B, D: continuous columns come first.
  package.grid_relationships = {"_" + std::string(kC),
                                "_" + std::string(kA),
                                std::string(kB),
                                "_" + std::string(kD),
                                "Hdf5File",
                                "_" + std::string(kNowhere)};
  const std::vector<std::string> back{"_" + std::string(test::kGridUuid)};
  package.others.push_back({"ContinuousProperty", std::string(kA),
                            test::continuous_property_xml(kA, "A", "/p/A"), back});
  package.others.push_back({"ContinuousProperty", std::string(kB),
                            test::continuous_property_xml(kB, "B", "/p/B"), back});
  package.others.push_back({"CategoricalProperty", std::string(kC),
                            test::categorical_property_xml(kC, "C", "/p/C", 0, kTable), back});
  package.others.push_back({"CategoricalProperty", std::string(kD),
                            test::categorical_property_xml(kD, "D", "/p/D", std::nullopt, kNowhere),
                            back});
  package.others.push_back({"StringTableLookup", std::string(kTable),
                            test::string_table_xml(kTable, {{1, "one"}, {1, "uno"}, {2, "two"}}),
                            back});
  const double nan = std::nan("");
  package.datasets.push_back({"/p/A", {1, 1, 2}, std::vector<double>{1.5, nan}});
  // A larger array is read only where the grid has cells.
  package.datasets.push_back({"/p/B", {2, 1, 3}, std::vector<double>{3, 4, 99, 99, 99, 99}});
  package.datasets.push_back({"/p/C", {1, 1, 2}, std::vector<std::int32_t>{0, 1}});
  package.datasets.push_back({"/p/D", {1, 1, 2}, std::vector<std::int64_t>{-5, 2}});

  const auto collection = import(package);
  ASSERT_TRUE(collection) << collection.error().text();
  const auto& properties = sgrid(*collection).header.properties;
  ASSERT_EQ(properties.size(), 4u);
  EXPECT_EQ(properties[0].name, "A");
  EXPECT_EQ(properties[1].name, "B");
  EXPECT_EQ(properties[2].name, "C");
  EXPECT_EQ(properties[3].name, "D");
  const auto& a = std::get<kel_geometry::NumericColumn<double>>(properties[0].data);
  ASSERT_EQ(a.values.size(), 2u);
  EXPECT_EQ(a.values[0], 1.5);
  EXPECT_TRUE(std::isnan(a.values[1]));
  EXPECT_EQ(a.missing, (std::vector<bool>{false, false}));
  EXPECT_EQ(std::get<kel_geometry::NumericColumn<double>>(properties[1].data).values,
            (std::vector<double>{3, 4}));
  EXPECT_EQ(std::get<kel_geometry::OptionalColumn<std::string>>(properties[2].data),
            (kel_geometry::OptionalColumn<std::string>{std::nullopt, "uno"}));
  const auto& d = std::get<kel_geometry::NumericColumn<std::int64_t>>(properties[3].data);
  EXPECT_EQ(d.values, (std::vector<std::int64_t>{-5, 2}));
  EXPECT_EQ(d.missing, (std::vector<bool>{false, false}));
  for (const auto& property : properties) {
    EXPECT_EQ(property.alignment, kel_geometry::PropertyAlignment::CellAligned);
  }
}

TEST_F(ResqmlImport, SplitCoordinateLinesGiveSplitNodesOnEveryNodeLayer) {
  struct Case {
    const char* name;
    std::vector<std::int64_t> columns;
    std::array<bool, 8> shifted;
    std::string error;
  };
  // Pillar 1 is (1, 0): its columns (1, 0) and (0, 0) have the indices 1 and 0.
  const std::vector<Case> cases = {
      {"two columns", {1, 0}, {true, true, false, false, true, true, false, false}, ""},
      {"no columns", {}, {}, ""},
      {"column not touching the pillar", {1, 2}, {}, "Unknown shifted cell configuration"},
  };
  for (const auto& c : cases) {
    Package package;
    package.grid.split_lines = 1;
    // The split line is row 6 of each layer, at (100, 0, 10 k): off its pillar (1, 0, 10 k) on
    // the last layer as much as on the first.
    package.datasets[0] = {"/g/Points", {2, 7, 3}, rank3_points(2, 1, 1, 1)};
    package.datasets.push_back({"/g/PillarIndices", {1}, std::vector<std::int64_t>{1}});
    package.datasets.push_back(
        {"/g/Elements", {c.columns.size()}, std::vector<std::int64_t>(c.columns)});
    package.datasets.push_back(
        {"/g/CumulativeLength", {1}, std::vector<std::int64_t>{std::int64_t(c.columns.size())}});
    const auto collection = import(package);
    if (!c.error.empty()) {
      ASSERT_FALSE(collection) << c.name;
      EXPECT_EQ(collection.error().text(), c.error) << c.name;
      continue;
    }
    ASSERT_TRUE(collection) << c.name << ": " << collection.error().text();
    const auto& grid = sgrid(*collection);
    ASSERT_EQ(grid.split_nodes.size(), 2u) << c.name;
    // Node 1 is pillar 1 on layer 0, node 7 the same pillar on layer 1 (6 pillars a layer).
    EXPECT_EQ(grid.split_nodes[0].index, 1u);
    EXPECT_EQ(grid.split_nodes[0].data.destination, (kel_geometry::Point{100, 0, 0}));
    EXPECT_EQ(grid.split_nodes[1].index, 7u);
    EXPECT_EQ(grid.split_nodes[1].data.destination, (kel_geometry::Point{100, 0, -10}));
    EXPECT_EQ(grid.points[7], (kel_geometry::Point{1, 0, -10}));
    for (const auto& node : grid.split_nodes) {
      EXPECT_EQ(node.data.shifted_cells, c.shifted) << c.name;
    }
    const auto flags = node_flags(grid);
    EXPECT_EQ(flags[1], split_line | cell_undefined);
    EXPECT_EQ(flags[7], split_line | cell_undefined);
  }
}

TEST_F(ResqmlImport, LocalCrsOffsetsRotationAndZDirectionPlaceTheNodes) {
  // Local node (i, j, k) lies at (i, j, 10 k). The local axes are turned 30 degrees clockwise
  // from north, so local x runs along (cos 30, -sin 30) and local y along (sin 30, cos 30);
  // the origin lies at (1000, 2000) and z counts down from 50.
  constexpr double kCos30 = 0.86602540378443865, kSin30 = 0.5;
  const std::vector<std::pair<std::size_t, kel_geometry::Point>> downward_corners = {
      {0, {1000, 2000, -50}},
      {2, {1000 + 2 * kCos30, 2000 - 2 * kSin30, -50}},
      {3, {1000 + kSin30, 2000 + kCos30, -50}},
      {11, {1000 + 2 * kCos30 + kSin30, 2000 - 2 * kSin30 + kCos30, -60}},
  };
  struct Case {
    const char* name;
    test::CrsPlacement placement;
    std::vector<std::pair<std::size_t, kel_geometry::Point>> corners;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"degrees", {1000, 2000, 50, "30", "dega", true}, downward_corners, ""},
      {"radians", {1000, 2000, 50, "0.52359877559829887", "rad", true}, downward_corners, ""},
      {"z upward",
       {1000, 2000, 50, "0", std::nullopt, false},
       {{0, {1000, 2000, 50}}, {11, {1002, 2001, 60}}},
       ""},
      {"rotation without unit",
       {0, 0, 0, "30", std::nullopt, true},
       {},
       "The areal rotation of local CRS \"depth\" has no unit"},
      {"rotation in no angle unit",
       {0, 0, 0, "30", "m", true},
       {},
       "Unknown unit \"m\" of the areal rotation of local CRS \"depth\""},
  };
  for (const auto& c : cases) {
    Package package;
    package.others[0].xml = test::depth_crs_xml(test::kCrsUuid, 23031, c.placement);
    const auto collection = import(package);
    if (!c.error.empty()) {
      ASSERT_FALSE(collection) << c.name;
      EXPECT_EQ(collection.error().text(), c.error) << c.name;
      continue;
    }
    ASSERT_TRUE(collection) << c.name << ": " << collection.error().text();
    const auto& points = sgrid(*collection).points;
    for (const auto& [n, expected] : c.corners) {
      EXPECT_NEAR(points.at(n).x, expected.x, 1e-9) << c.name << " node " << n;
      EXPECT_NEAR(points.at(n).y, expected.y, 1e-9) << c.name << " node " << n;
      EXPECT_NEAR(points.at(n).z, expected.z, 1e-9) << c.name << " node " << n;
    }
  }
}

TEST_F(ResqmlImport, PointsOfAGridWhoseCrsThePackageLacksStayAsStored) {
  Package package;
  package.grid.crs_uuid = std::string(kNowhere);
  const auto collection = import(package);
  ASSERT_TRUE(collection) << collection.error().text();
  EXPECT_EQ(sgrid(*collection).points[11], (kel_geometry::Point{2, 1, 10}));
}

TEST_F(ResqmlImport, GapsBetweenLayersAreRefusedNeverShifted) {
  // Nk = 2 with a gap after layer 0 stores four node layers.
  const auto gap_package = [](std::optional<std::uint64_t> gaps) {
    Package package;
    package.grid.nk = 2;
    package.grid.k_gaps = gaps;
    package.datasets[0] = {"/g/Points", {4, 2, 3, 3}, rank4_points(2, 1, 3)};
    package.datasets[1] = {"/g/CellFlags", {2, 1, 2}, std::vector<std::uint8_t>{1, 1, 1, 1}};
    package.datasets.push_back({"/g/GapAfterLayer", {1}, std::vector<std::uint8_t>{1}});
    return package;
  };
  EXPECT_EQ(outcome(gap_package(1)),
            "Grid \"grid\" has 1 gaps between its layers (KGaps), which a stratigraphic grid "
            "upload cannot represent");
  // Without the KGaps element the extra layer still never shifts the grid.
  EXPECT_EQ(outcome(gap_package(std::nullopt)),
            "The point array of shape [4, 2, 3, 3] holds 4 node layers, not the grid's Nk + 1 = 3");
  // A gap count of 0 is a grid without gaps.
  Package no_gaps = gap_package(0);
  no_gaps.datasets[0] = {"/g/Points", {3, 2, 3, 3}, rank4_points(2, 1, 2)};
  EXPECT_EQ(outcome(no_gaps), "ok");
}

TEST_F(ResqmlImport, PillarSubRepresentationsMarkSplitFaces) {
  Package package;
  package.grid_relationships = {"_" + std::string(kFault)};
  package.others.push_back({"SubRepresentation",
                            std::string(kFault),
                            test::pillar_sub_representation_xml(kFault, "/f/Indices"),
                            {"Hdf5File"}});
  package.datasets.push_back({"/f/Indices", {2}, std::vector<std::int64_t>{0, 1}});
  const auto collection = import(package);
  ASSERT_TRUE(collection) << collection.error().text();
  const auto flags = node_flags(sgrid(*collection));
  EXPECT_EQ(flags[0], split_face_i);
  EXPECT_EQ(flags[6], split_face_i | cell_undefined);
  EXPECT_EQ(flags[1], cell_undefined);

  package.datasets.back() = {"/f/Indices", {2}, std::vector<std::int64_t>{0, 4}};
  const auto diagonal = import(package);
  ASSERT_FALSE(diagonal);
  EXPECT_EQ(diagonal.error().text(), "Unknown split face kind orientation");
}

TEST(ResqmlSamplePackage, TicTacToeGridWithItsConstantProperties) {
  const auto collection =
      parse_file("../shared/testdata/resqml", "tic_tac_toe.epc",
                 options_for("9dbb079e-c91d-11eb-9293-80e650222718"), InMemoryTarget{})
          .get();
  ASSERT_TRUE(collection) << collection.error().text();
  EXPECT_EQ(collection->header.name, "ROOT");
  const auto& grid = std::get<kel_geometry::SGrid>(collection->parts.at(0).kind);
  EXPECT_EQ(grid.points.size(), 4u * 4u * 2u);
  ASSERT_EQ(grid.header.properties.size(), 3u);
  for (const auto& property : grid.header.properties) {
    const auto& column = std::get<kel_geometry::NumericColumn<double>>(property.data);
    EXPECT_EQ(column.values.size(), 9u) << property.name;
  }
  // Every cell is defined: only the nodes on the last I, J or K have the flag.
  const auto flags = kel_geometry::words_from_be_bytes(grid.node_flags->flag_data());
  EXPECT_EQ(std::count(flags.begin(), flags.end(), 0u), 9);
}

}  // namespace
}  // namespace kel_parsers::resqml
