// Packages imported into memory: a 2 x 1 x 1 grid written by the test (XML through libzip, arrays
// through HDF5) in its variations, and the public sample package.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <future>
#include <thread>

#include "import_package.hpp"
#include "kel_helper/tracing.hpp"
#include "kel_parsers/resqml/grid_layout.hpp"
#include "kel_parsers/resqml/read_errors.hpp"
#include "kel_testing/fifo_wait.hpp"
#include "kel_testing/sanitizers.hpp"
#include "test_parts.hpp"

namespace kel_parsers::resqml {
namespace {

using namespace node_flag_bits;
using test::Dataset;
using test::ObjectPart;

// Ids for the parts that tests add to the default package. kNowhere is given to no part, so it
// stands for a dangling reference wherever it appears: as sub-feature, relationship, string table
// or CRS. The others change roles from test to test; kB, for instance, is a property in some and a
// parametric grid in another.
constexpr std::string_view kA = "cccccccc-0000-0000-0000-00000000000a";
constexpr std::string_view kB = "cccccccc-0000-0000-0000-00000000000b";
constexpr std::string_view kC = "cccccccc-0000-0000-0000-00000000000c";
constexpr std::string_view kD = "cccccccc-0000-0000-0000-00000000000d";
constexpr std::string_view kTable = "cccccccc-0000-0000-0000-0000000000ee";
constexpr std::string_view kNowhere = "cccccccc-0000-0000-0000-0000000000ff";
constexpr std::string_view kFault = "cccccccc-0000-0000-0000-000000000fa1";

using test::options_for;
using test::Package;
using test::rank3_points;
using test::rank4_points;

// Every import() or outcome() call first writes its package into the test's folder and then parses
// it. Loops over cases can therefore share one folder, but a test that alters the written files
// has to call parse_file itself, or its change would be overwritten.
class ResqmlImport : public test::ImportFixture {};

// Uses the default package: 2 x 1 x 1 cells whose flags are 1 for the first cell and 0 for the
// second.
TEST_F(ResqmlImport, GridNodesInNodeOrderWithUndefinedCellsFlagged) {
  const auto collection = import(Package{});
  ASSERT_TRUE(collection) << collection.error().text();
  EXPECT_EQ(collection->header.name, "grid");
  ASSERT_EQ(collection->parts.size(), 1u);
  const auto& grid = sgrid(*collection);
  // The bound counts nodes, one more than the cells along each axis: 2 x 1 x 1 cells give 3 x 2 x
  // 2 nodes, hence the 12 points checked below.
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
  // A node carries the flag of the cell that starts at it. Node 1 starts the second cell, which is
  // undefined, and the nodes on the last I, J or K start no cell, so 11 of the 12 keep
  // cell_undefined.
  expected[0] = 0;
  EXPECT_EQ(node_flags(grid), expected);
}

TEST_F(ResqmlImport, PillarRowsGiveTheSamePointsAsTheFourDimensionalForm) {
  Package rows;
  // Without extra rows the numbers are the same 36 in the same order as in the default package;
  // the shape alone changes, from 2 x 3 nodes per layer to 6 pillars per layer.
  rows.datasets[0] = {"/g/Points", {2, 6, 3}, rank3_points(2, 1, 1, 0)};
  const auto from_rows = import(rows);
  const auto from_block = import(Package{});
  ASSERT_TRUE(from_rows && from_block);
  EXPECT_EQ(sgrid(*from_rows).points, sgrid(*from_block).points);
}

// Each case changes one thing in an otherwise importable package, so the error can be traced to
// that change.
TEST_F(ResqmlImport, FailuresAndTheirTexts) {
  struct Case {
    const char* name;
    std::function<void(Package&)> change;
    // The rows are initialised by position and the error comes after the options, so a row that
    // names an error has to write out its options as well, despite this default.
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
         // The 12 x 3 numbers are exactly those the grid needs. The array is refused for its rank,
         // not for its size.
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
         // There is one flag for each of the two cells, but in a flat array instead of the shape
         // [1, 1, 2], so a matching count is not enough.
         p.datasets[1] = {"/g/CellFlags", {2}, std::vector<std::uint8_t>{1, 1}};
       },
       options_for(test::kGridUuid), "Cell geometry flags do not cover the grid's cells"},
      {"points path missing", [](Package& p) { p.grid.points_path = "/g/Nothing"; },
       options_for(test::kGridUuid), ""},
      {"continuous values declared integer",
       [](Package& p) {
         // No dataset is written at /p/A, so the error has to come from the array type declared in
         // the XML and not from the values.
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
         // One value for a grid of two cells along I.
         p.datasets.push_back({"/p/A", {1, 1, 1}, std::vector<double>{1.0}});
       },
       options_for(test::kGridUuid), "Property values do not cover the grid's cells"},
  };
  for (const auto& c : cases) {
    Package package;
    c.change(package);
    const std::string got = outcome(package, c.options);
    // A missing dataset is reported in the words of a library, which the test does not pin down;
    // it checks only that the import fails.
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
  // The options are left out on purpose. With the HDF5 file in place that alone gives "Subfeature
  // id is not set", so getting an Hdf5Error instead shows which of the two is looked at first.
  const auto result =
      parse_file(folder_->path(), "model.epc", std::nullopt, InMemoryTarget{}).get();
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().text(), "Subfeature id is not set");
  EXPECT_TRUE(result.error().error_as<Hdf5Error>() != nullptr);
}

// The outcome of importing the grid of the package written in `folder`.
std::string outcome_in(const std::filesystem::path& folder) {
  // Reads what is already in the folder instead of writing a package first as the fixture's
  // outcome() does. The tests below need this, since they replace model.h5 after writing and a
  // fresh write would undo their setup.
  const auto result =
      parse_file(folder, "model.epc", options_for(test::kGridUuid), InMemoryTarget{}).get();
  if (result) return "ok";
  // Any failure in these tests has to be an Hdf5Error; an error from another stage would mean that
  // the package broke before its side file was judged.
  EXPECT_TRUE(result.error().error_as<Hdf5Error>() != nullptr) << result.error().text();
  return result.error().text();
}

// The HDF5 file is a side file of the package: a link out of the folder is not followed.
TEST_F(ResqmlImport, Hdf5FileLinkedOutOfTheFolderIsRefused) {
  auto elsewhere = kel_testing::TemporaryDirectory::create("resqml-elsewhere");
  ASSERT_TRUE(elsewhere);
  // The outside package is complete and importable, so following the link would end in "ok" and
  // the test would notice.
  Package{}.write(elsewhere->path());
  Package{}.write(folder_->path());
  // The name has to be free first, because create_symlink fails where a file already exists.
  std::filesystem::remove(folder_->path() / "model.h5");
  std::filesystem::create_symlink(elsewhere->path() / "model.h5", folder_->path() / "model.h5");
  EXPECT_EQ(outcome_in(folder_->path()),
            "invalid file : 'model.h5 is a symbolic link, which is not followed'");
}

// A link to an outside HDF5 file renamed over the inside one, and the inside file renamed back,
// again and again while the package is imported: whatever the timing, an import reads the inside
// file or fails (the link refused, or HDF5 unable to name a file renamed away since it was
// opened), and never reads the outside file's points.
TEST_F(ResqmlImport, Hdf5FileSwappedForALinkOutOfTheFolderIsNeverRead) {
  auto elsewhere = kel_testing::TemporaryDirectory::create("resqml-elsewhere");
  ASSERT_TRUE(elsewhere);
  Package outside;
  std::vector<double> far = rank4_points(2, 1, 1);
  // Shifts every coordinate, so a single node tells the files apart: node 1 has x = 1 in the
  // inside file and x = 1001 in the outside one.
  for (double& value : far) value += 1000.0;
  outside.datasets[0] = {"/g/Points", {2, 2, 3, 3}, far};
  outside.write(elsewhere->path());
  Package{}.write(folder_->path());
  const std::filesystem::path folder = folder_->path();
  // A second hard link keeps the inside file alive under another name while model.h5 is renamed
  // over; the swapper takes its fresh copies from it.
  ASSERT_EQ(::link((folder / "model.h5").c_str(), (folder / "inside.h5").c_str()), 0);
  const std::string outside_h5 = (elsewhere->path() / "model.h5").string();

  // Shared between the two threads: the test sets it and the swapper reads it once per round.
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    const std::string name = (folder / "model.h5").string();
    const std::string link = (folder / "swap.link").string();
    const std::string copy = (folder / "swap.copy").string();
    const std::string inside = (folder / "inside.h5").string();
    while (!stop.load()) {
      // Both replacements are prepared under a name of their own and then renamed over model.h5. A
      // rename replaces its target in one step, so model.h5 exists at every moment, as either the
      // link or the inside file, and an import cannot fail merely because the name was briefly
      // absent.
      if (::symlink(outside_h5.c_str(), link.c_str()) == 0) ::rename(link.c_str(), name.c_str());
      if (::link(inside.c_str(), copy.c_str()) == 0) ::rename(copy.c_str(), name.c_str());
    }
  });
  // Each import starts an HDF5 reader process, which the sanitizer build's runtime makes slow to
  // start: there fewer imports race the swaps.
  constexpr int kImports = kel_testing::kAddressSanitizer ? 400 : 2000;
  // Failures are expected here and counted, not judged. The count is recorded at the end, so that
  // a run in which nearly all imports failed, and little was read, can be recognised.
  int failed = 0;
  // Findings are collected and checked after the join. A fatal assertion inside the loop would
  // leave the test with the thread still running, and destroying a joinable std::thread terminates
  // the process.
  std::vector<std::string> wrong;
  for (int i = 0; i < kImports; ++i) {
    const auto result =
        parse_file(folder, "model.epc", options_for(test::kGridUuid), InMemoryTarget{}).get();
    if (!result) {
      ++failed;
      // A swap may make an import fail only by way of the HDF5 file, so an error of any other kind
      // counts as wrong.
      if (result.error().error_as<Hdf5Error>() == nullptr) wrong.push_back(result.error().text());
    } else if (sgrid(*result).points[1] != kel_geometry::Point{1, 0, 0}) {
      wrong.push_back("read the outside file");
    }
  }
  // The flag has to be set before the join, or the swapper would loop forever and the join would
  // not return.
  stop.store(true);
  swapper.join();
  EXPECT_EQ(wrong, std::vector<std::string>{});
  RecordProperty("failed", failed);
}

// A FIFO named as the HDF5 file is refused at once, and the process-wide HDF5 lock is never
// held while waiting on it: another package is read meanwhile.
TEST_F(ResqmlImport, Hdf5FifoIsRefusedPromptlyWhileAnotherPackageIsRead) {
  auto other = kel_testing::TemporaryDirectory::create("resqml-other");
  ASSERT_TRUE(other);
  Package{}.write(other->path());
  Package{}.write(folder_->path());
  const auto pipe = folder_->path() / "model.h5";
  // The regular file written with the package has to make room for the FIFO of the same name.
  std::filesystem::remove(pipe);
  ASSERT_TRUE(kel_testing::make_fifo(pipe));

  std::string refused;
  std::string read;
  // Opening a FIFO for reading normally blocks until a writer appears, and none does here. The
  // time bound turns such a wait into a failed test instead of a hanging one.
  ASSERT_TRUE(kel_testing::ends_within(kel_testing::kFifoBound, {pipe}, [&] {
    // std::launch::async forces a thread of its own. A deferred call would run at get(), after the
    // other package had been read, and the two imports would not overlap.
    auto hostile = std::async(std::launch::async, [&] { return outcome_in(folder_->path()); });
    read = outcome_in(other->path());
    refused = hostile.get();
  }));
  EXPECT_EQ(read, "ok");
  EXPECT_EQ(refused, "invalid file : '" + pipe.string() + " is no file!'");
}

// Four properties show how columns are ordered and how a code becomes a text, a missing value or a
// plain integer.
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
  // The NaN is written as an ordinary value of A. Below it has to come back as NaN and not be
  // marked missing.
  const double nan = std::nan("");
  package.datasets.push_back({"/p/A", {1, 1, 2}, std::vector<double>{1.5, nan}});
  // A larger array is read only where the grid has cells.
  package.datasets.push_back({"/p/B", {2, 1, 3}, std::vector<double>{3, 4, 99, 99, 99, 99}});
  package.datasets.push_back({"/p/C", {1, 1, 2}, std::vector<std::int32_t>{0, 1}});
  package.datasets.push_back({"/p/D", {1, 1, 2}, std::vector<std::int64_t>{-5, 2}});

  const auto collection = import(package);
  ASSERT_TRUE(collection) << collection.error().text();
  const auto& properties = sgrid(*collection).header.properties;
  // Six relationships give four columns: "Hdf5File" and kNowhere name no property and are passed
  // over without an error. kB counts although its id lacks the leading underscore.
  ASSERT_EQ(properties.size(), 4u);
  // The continuous columns are moved ahead of the categorical ones, and within each group the
  // relationship order is kept: C, A, B, D becomes A, B, then C, D.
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
  // Code 0 is the null value of C and gives no text. Code 1 is in the table twice, as "one" and
  // then as "uno", and the later entry wins.
  EXPECT_EQ(std::get<kel_geometry::OptionalColumn<std::string>>(properties[2].data),
            (kel_geometry::OptionalColumn<std::string>{std::nullopt, "uno"}));
  // The table D refers to is not in the package, so its codes stay integers instead of failing the
  // import. D declares no null value either, hence nothing is missing and -5 passes through.
  const auto& d = std::get<kel_geometry::NumericColumn<std::int64_t>>(properties[3].data);
  EXPECT_EQ(d.values, (std::vector<std::int64_t>{-5, 2}));
  EXPECT_EQ(d.missing, (std::vector<bool>{false, false}));
  for (const auto& property : properties) {
    EXPECT_EQ(property.alignment, kel_geometry::PropertyAlignment::CellAligned);
  }
}

// One split line moves pillar 1 for the listed columns. Each case checks where the moved nodes go
// and which cells follow them.
TEST_F(ResqmlImport, SplitCoordinateLinesGiveSplitNodesOnEveryNodeLayer) {
  struct Case {
    const char* name;
    std::vector<std::int64_t> columns;
    // The eight cells around a node, as two halves of four that are equal here because a split
    // line affects the same columns above and below. Two columns touch pillar 1, which gives two
    // set entries in each half; a line without columns sets none.
    std::array<bool, 8> shifted;
    // Empty where the import has to succeed. The failing case names column 2, but the grid has
    // just the columns 0 and 1, so it cannot touch the pillar.
    std::string error;
  };
  // Pillar 1 is (1, 0): its columns (1, 0) and (0, 0) have the indices 1 and 0.
  const std::vector<Case> cases = {
      {"two columns", {1, 0}, {true, true, false, false, true, true, false, false}, ""},
      {"no columns", {}, {}, ""},
      {"column not touching the pillar", {1, 2}, {}, "Unknown shifted cell configuration"},
  };
  for (const auto& c : cases) {
    // A split line takes three arrays beside its row of points: the pillar it splits, its columns,
    // and the running total of columns. With a single line that total is simply its number of
    // columns, so 2, 0 and 2 in the three cases.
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
    // One split line on two node layers gives two split nodes, even when no column uses it.
    ASSERT_EQ(grid.split_nodes.size(), 2u) << c.name;
    // Node 1 is pillar 1 on layer 0, node 7 the same pillar on layer 1 (6 pillars a layer).
    EXPECT_EQ(grid.split_nodes[0].index, 1u);
    EXPECT_EQ(grid.split_nodes[0].data.destination, (kel_geometry::Point{100, 0, 0}));
    EXPECT_EQ(grid.split_nodes[1].index, 7u);
    EXPECT_EQ(grid.split_nodes[1].data.destination, (kel_geometry::Point{100, 0, -10}));
    // The node in the regular point array stays on its pillar; the other position is held by the
    // split node alone.
    EXPECT_EQ(grid.points[7], (kel_geometry::Point{1, 0, -10}));
    for (const auto& node : grid.split_nodes) {
      EXPECT_EQ(node.data.shifted_cells, c.shifted) << c.name;
    }
    const auto flags = node_flags(grid);
    // The flags add up: both nodes are split, node 1 starts the undefined second cell, and node 7
    // lies on the last layer, where no cell starts.
    EXPECT_EQ(flags[1], split_line | cell_undefined);
    EXPECT_EQ(flags[7], split_line | cell_undefined);
  }
}

TEST_F(ResqmlImport, LocalCrsOffsetsRotationAndZDirectionPlaceTheNodes) {
  // Local node (i, j, k) lies at (i, j, 10 k). The local axes are turned 30 degrees clockwise
  // from north, so local x runs along (cos 30, -sin 30) and local y along (sin 30, cos 30);
  // the origin lies at (1000, 2000) and z counts down from 50.
  constexpr double kCos30 = 0.86602540378443865, kSin30 = 0.5;
  // Node 2 is local (2, 0, 0), which gives x = 1000 + 2 * 0.866 = 1001.732 and y = 2000 - 2 * 0.5
  // = 1999. For node 11 the local depth 10 is added to the origin's 50 and the sum is negated, so
  // z = -60.
  const std::vector<std::pair<std::size_t, kel_geometry::Point>> downward_corners = {
      {0, {1000, 2000, -50}},
      {2, {1000 + 2 * kCos30, 2000 - 2 * kSin30, -50}},
      {3, {1000 + kSin30, 2000 + kCos30, -50}},
      {11, {1000 + 2 * kCos30 + kSin30, 2000 - 2 * kSin30 + kCos30, -60}},
  };
  struct Case {
    const char* name;
    // Filled by position in the cases: the x, y and z offsets, the rotation as text, its unit, and
    // whether z counts downward.
    test::CrsPlacement placement;
    std::vector<std::pair<std::size_t, kel_geometry::Point>> corners;
    std::string error;
  };
  // The first two cases give the same angle in two units, 0.5236 radians being 30 degrees, and so
  // share their corners. The third shows that a rotation of 0 is accepted without a unit, although
  // 30 without one is refused, and that an upward z is added without a change of sign: 50 + 10 =
  // 60.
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
    // others[0] is the local CRS that every default package comes with. Its XML is replaced under
    // the same uuid, so the grid's reference still finds it.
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
      // The rotation is computed in floating point and the expected values use rounded constants,
      // so an exact comparison would be too strict.
      EXPECT_NEAR(points.at(n).x, expected.x, 1e-9) << c.name << " node " << n;
      EXPECT_NEAR(points.at(n).y, expected.y, 1e-9) << c.name << " node " << n;
      EXPECT_NEAR(points.at(n).z, expected.z, 1e-9) << c.name << " node " << n;
    }
  }
}

// A missing CRS does not fail the import. There is then no offset, rotation or z direction to
// apply.
TEST_F(ResqmlImport, PointsOfAGridWhoseCrsThePackageLacksStayAsStored) {
  Package package;
  package.grid.crs_uuid = std::string(kNowhere);
  const auto collection = import(package);
  ASSERT_TRUE(collection) << collection.error().text();
  // The stored z of 10 keeps its sign; with the default CRS the same node comes out at -10.
  EXPECT_EQ(sgrid(*collection).points[11], (kel_geometry::Point{2, 1, 10}));
}

TEST_F(ResqmlImport, GapsBetweenLayersAreRefusedNeverShifted) {
  // Nk = 2 with a gap after layer 0 stores four node layers.
  const auto gap_package = [](std::optional<std::uint64_t> gaps) {
    // Two cell layers need three node layers, and the gap adds a fourth, so the points run over k
    // = 0 to 3. An argument of std::nullopt leaves the gap count unset, while 0 states it
    // explicitly.
    Package package;
    package.grid.nk = 2;
    package.grid.k_gaps = gaps;
    package.datasets[0] = {"/g/Points", {4, 2, 3, 3}, rank4_points(2, 1, 3)};
    package.datasets[1] = {"/g/CellFlags", {2, 1, 2}, std::vector<std::uint8_t>{1, 1, 1, 1}};
    package.datasets.push_back({"/g/GapAfterLayer", {1}, std::vector<std::uint8_t>{1}});
    return package;
  };
  // The stored arrays fit the declared gap, so this refusal is about the gap itself and not about
  // a shape that does not match.
  EXPECT_EQ(outcome(gap_package(1)),
            "Grid \"grid\" has 1 gaps between its layers (KGaps), which a stratigraphic grid "
            "upload cannot represent");
  // Without the KGaps element the extra layer still never shifts the grid.
  EXPECT_EQ(outcome(gap_package(std::nullopt)),
            "The point array of shape [4, 2, 3, 3] holds 4 node layers, not the grid's Nk + 1 = 3");
  // A gap count of 0 is a grid without gaps.
  Package no_gaps = gap_package(0);
  // Without a gap the two cell layers have exactly three node layers. The leftover
  // /g/GapAfterLayer dataset does no harm.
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
  // The step from pillar 0 to pillar 1 marks the node it starts from, on both node layers: node 0
  // and node 6.
  EXPECT_EQ(flags[0], split_face_i);
  EXPECT_EQ(flags[6], split_face_i | cell_undefined);
  // Pillar 1 ends the trace and starts no step, so its node has no split flag.
  EXPECT_EQ(flags[1], cell_undefined);

  package.datasets.back() = {"/f/Indices", {2}, std::vector<std::int64_t>{0, 4}};
  const auto diagonal = import(package);
  ASSERT_FALSE(diagonal);
  EXPECT_EQ(diagonal.error().text(), "Unknown split face kind orientation");
}

TEST_F(ResqmlImport, DiscretePropertiesAreIntegerColumnsAfterTheCategoricalOnes) {
  // The relationships list D, C and A, so the expected order A, C, ACTIVE is the exact reverse and
  // cannot come from the relationships.
  Package package;
  const std::vector<std::string> back{"_" + std::string(test::kGridUuid)};
  // Relationship order: the discrete ACTIVE flag first, then a categorical and a continuous one.
  package.grid_relationships = {"_" + std::string(kD), "_" + std::string(kC),
                                "_" + std::string(kA)};
  package.others.push_back({"DiscreteProperty", std::string(kD),
                            test::discrete_property_xml(kD, "ACTIVE", "/p/D", -1), back});
  package.others.push_back({"CategoricalProperty", std::string(kC),
                            test::categorical_property_xml(kC, "C", "/p/C", 0, kNowhere), back});
  package.others.push_back({"ContinuousProperty", std::string(kA),
                            test::continuous_property_xml(kA, "A", "/p/A"), back});
  package.datasets.push_back({"/p/D", {1, 1, 2}, std::vector<std::int32_t>{1, -1}});
  package.datasets.push_back({"/p/C", {1, 1, 2}, std::vector<std::int64_t>{0, 7}});
  package.datasets.push_back({"/p/A", {1, 1, 2}, std::vector<double>{0.25, 0.5}});

  const auto collection = import(package);
  ASSERT_TRUE(collection) << collection.error().text();
  const auto& properties = sgrid(*collection).header.properties;
  ASSERT_EQ(properties.size(), 3u);
  EXPECT_EQ(properties[0].name, "A");
  EXPECT_EQ(properties[1].name, "C");
  EXPECT_EQ(properties[2].name, "ACTIVE");
  // The values are stored as 32-bit integers and arrive in a 64-bit column.
  const auto& active = std::get<kel_geometry::NumericColumn<std::int64_t>>(properties[2].data);
  // The second stored value, -1, is the declared null value, so that cell is marked missing. It
  // still takes up a place, which keeps the column at one entry per cell, but what stands in that
  // place is deliberately not checked.
  EXPECT_EQ(active.values.front(), 1);
  EXPECT_EQ(active.missing, (std::vector<bool>{false, true}));
  EXPECT_EQ(active.values.size(), 2u);
  EXPECT_EQ(properties[2].alignment, kel_geometry::PropertyAlignment::CellAligned);
}

TEST_F(ResqmlImport, APropertyTheRelationshipsListTwiceIsOneColumn) {
  // D is listed before and after A, so the repeated entry is not next to the first one; comparing
  // neighbours alone would miss it.
  Package package;
  const std::vector<std::string> back{"_" + std::string(test::kGridUuid)};
  // The same relationship (Id and target) twice, as a widely used writer lists ACTIVE flags.
  package.grid_relationships = {"_" + std::string(kD), "_" + std::string(kA),
                                "_" + std::string(kD)};
  package.others.push_back({"DiscreteProperty", std::string(kD),
                            test::discrete_property_xml(kD, "ACTIVE", "/p/D", std::nullopt), back});
  package.others.push_back({"ContinuousProperty", std::string(kA),
                            test::continuous_property_xml(kA, "A", "/p/A"), back});
  package.datasets.push_back({"/p/D", {1, 1, 2}, std::vector<std::int32_t>{1, 0}});
  package.datasets.push_back({"/p/A", {1, 1, 2}, std::vector<double>{0.25, 0.5}});

  const auto collection = import(package);
  ASSERT_TRUE(collection) << collection.error().text();
  const auto& properties = sgrid(*collection).header.properties;
  // Three relationships, two columns. A second ACTIVE column would give the grid two properties of
  // the same name.
  ASSERT_EQ(properties.size(), 2u);
  EXPECT_EQ(properties[0].name, "A");
  EXPECT_EQ(properties[1].name, "ACTIVE");
  EXPECT_EQ(std::get<kel_geometry::NumericColumn<std::int64_t>>(properties[1].data).values,
            (std::vector<std::int64_t>{1, 0}));
}

TEST_F(ResqmlImport, PropertiesOfTheGridLeftOutAreNamedInWarnings) {
  // An id for a grid that is not in the package; it serves only as the supporting grid of D.
  constexpr std::string_view kOtherGrid = "cccccccc-0000-0000-0000-0000000000a9";
  Package package;
  const std::vector<std::string> back{"_" + std::string(test::kGridUuid)};
  package.grid_relationships = {"_" + std::string(kA), "_" + std::string(kC)};
  package.others.push_back({"ContinuousProperty", std::string(kA),
                            test::continuous_property_xml(kA, "A", "/p/A"), back});
  // Texts per cell, which no geometry upload carries; the grid's relationships name it.
  package.others.push_back(
      {"CommentProperty", std::string(kC), test::comment_property_xml(kC, "remarks"), back});
  // Supported by the grid, but not named by its relationships.
  package.others.push_back({"ContinuousProperty", std::string(kB),
                            test::continuous_property_xml(kB, "B", "/p/B"), back});
  // Supported by another grid: not this import's business.
  std::string elsewhere = test::continuous_property_xml(kD, "D", "/p/D");
  // The property XML names test::kGridUuid as the grid that supports it, and exchanging that id
  // hands the property to the other grid. Should the XML stop containing the id, find() returns
  // npos and replace() throws, so the setup cannot silently lose its meaning.
  elsewhere.replace(elsewhere.find(test::kGridUuid), test::kGridUuid.size(), kOtherGrid);
  package.others.push_back({"ContinuousProperty", std::string(kD), elsewhere, {}});
  package.datasets.push_back({"/p/A", {1, 1, 2}, std::vector<double>{1, 2}});

  // Has to exist before the import starts, as it can report only the events that occur during its
  // lifetime.
  kel_helper::tracing::ScopedCapture capture;
  const auto collection = import(package);
  ASSERT_TRUE(collection) << collection.error().text();
  ASSERT_EQ(sgrid(*collection).header.properties.size(), 1u);
  std::vector<std::string> left_out;
  for (const auto& event : capture.events()) {
    // Picks out the warnings about properties by level and by how they begin, so unrelated events
    // do not disturb the comparison.
    if (event.level == kel_helper::tracing::Level::warn && event.message.starts_with("Property")) {
      left_out.push_back(event.message);
    }
  }
  // Sorting makes the comparison independent of the order in which the warnings are issued. The
  // capital B sorts before the small r of "remarks".
  std::sort(left_out.begin(), left_out.end());
  // Comparing the full list also proves what is absent: nothing about A, which was imported, and
  // nothing about D, which belongs to another grid.
  EXPECT_EQ(left_out,
            (std::vector<std::string>{
                "Property \"B\" (" + std::string(kB) +
                    ") of grid \"grid\" is not imported: the grid's relationships do not name it",
                "Property \"remarks\" (/obj_CommentProperty_" + std::string(kC) +
                    ".xml) of grid \"grid\" is not imported: obj_CommentProperty is not a "
                    "property type this reader imports"}));
}

TEST_F(ResqmlImport, StandardLayoutWithPartsWithoutRelationshipsAndObjectsItCannotRead) {
  // Parts in a folder with their relationships beside them, a CRS without any relationships
  // part, and a parametric grid the import does not need.
  Package package;
  package.part_folder = "RESQML/";
  package.others.front().relationship_ids.clear();
  test::GridXml parametric;
  // The unreadable grid has an id of its own, different from the one requested, so the import can
  // do without it. The next test requests a grid that cannot be read, which does fail.
  parametric.uuid = std::string(kB);
  package.others.push_back(
      {"IjkGridRepresentation", std::string(kB), test::parametric_grid_xml(parametric), {}});
  const auto standard = import(package);
  ASSERT_TRUE(standard) << standard.error().text();
  // The default package keeps its parts at the top of the archive and gives its CRS a
  // relationship. Equal points show that the CRS was found in the folder layout too, as z would
  // otherwise keep its sign.
  const auto top = import(Package{});
  ASSERT_TRUE(top);
  EXPECT_EQ(sgrid(*standard).points, sgrid(*top).points);
  EXPECT_EQ(node_flags(sgrid(*standard)), node_flags(sgrid(*top)));
}

// The rule under test: an unreadable object fails the import if the requested grid, its CRS or a
// property named by its relationships depends on it, and the message says which part it was. The
// last case is the counterpart, where the same broken property goes unnamed and does not matter.
TEST_F(ResqmlImport, ObjectsTheGridNeedsMustBeReadable) {
  const std::vector<std::string> back{"_" + std::string(test::kGridUuid)};
  const std::string kCrsPart =
      "/obj_LocalDepth3dCrs_" + std::string(test::kCrsUuid) + ".xml (obj_LocalDepth3dCrs)";
  // Well-formed XML that lacks one required element, so it fails as a missing field and not as
  // malformed XML.
  const std::string broken_property = test::without(test::continuous_property_xml(kA, "A", "/p/A"),
                                                    "<resqml2:UOM>m3/m3</resqml2:UOM>");
  // A part that is no well-formed XML is refused with the parser's own words after the lead-in.
  constexpr bool kPrefix = true;
  struct Case {
    const char* name;
    std::function<void(Package&)> change;
    std::string outcome;
    // When set, the outcome is just the start of the expected message.
    bool prefix = false;
  };
  const std::vector<Case> cases = {
      {"the grid itself", [](Package& p) { p.parametric_grid = true; },
       "/obj_IjkGridRepresentation_" + std::string(test::kGridUuid) +
           ".xml (obj_IjkGridRepresentation) cannot be read: missing field `Coordinates`"},
      {"a property its relationships name",
       [&](Package& p) {
         p.grid_relationships = {"_" + std::string(kA)};
         p.others.push_back({"ContinuousProperty", std::string(kA), broken_property, back});
       },
       "/obj_ContinuousProperty_" + std::string(kA) +
           ".xml (obj_ContinuousProperty) of grid \"grid\" cannot be read: missing field `UOM`"},
      {"its local CRS",
       [](Package& p) {
         // Removes one required element and leaves the rest of the CRS intact; its uuid still
         // matches, so the part is found and then cannot be read.
         p.others.front().xml =
             test::without(p.others.front().xml, "<resqml2:XOffset>0</resqml2:XOffset>");
       },
       "/obj_LocalDepth3dCrs_" + std::string(test::kCrsUuid) +
           ".xml (obj_LocalDepth3dCrs) of grid \"grid\" cannot be read: missing field "
           "`XOffset`"},
      {"its local CRS cut in half",
       [](Package& p) { p.others.front().xml.resize(p.others.front().xml.size() / 2); },
       kCrsPart + " of grid \"grid\" cannot be read: malformed XML", kPrefix},
      {"its local CRS with its first bytes overwritten",
       [](Package& p) { p.others.front().xml.replace(0, 16, 16, '#'); },
       kCrsPart + " of grid \"grid\" cannot be read: ", kPrefix},
      {"a property its relationships name, cut in half",
       [&](Package& p) {
         p.grid_relationships = {"_" + std::string(kA)};
         const std::string xml = test::continuous_property_xml(kA, "A", "/p/A");
         // The first 100 characters end before the document is complete, which leaves elements
         // unclosed.
         p.others.push_back({"ContinuousProperty", std::string(kA), xml.substr(0, 100), back});
       },
       "/obj_ContinuousProperty_" + std::string(kA) +
           ".xml (obj_ContinuousProperty) of grid \"grid\" cannot be read: malformed XML",
       kPrefix},
      {"the grid itself cut in half", [](Package& p) { p.grid_xml_cut = true; },
       "/obj_IjkGridRepresentation_" + std::string(test::kGridUuid) +
           ".xml (obj_IjkGridRepresentation) cannot be read: malformed XML",
       kPrefix},
      {"a property its relationships do not name",
       [&](Package& p) {
         // No relationship of the grid is added here, and that is the one difference from the
         // failing case with the same XML.
         p.others.push_back({"ContinuousProperty", std::string(kA), broken_property, back});
       },
       "ok"},
  };
  for (const auto& c : cases) {
    Package package;
    c.change(package);
    const std::string got = outcome(package);
    if (c.prefix) {
      // The size check demands that something follows the lead-in, so a message without the
      // parser's own words would fail.
      EXPECT_TRUE(got.starts_with(c.outcome) && got.size() > c.outcome.size())
          << c.name << ": " << got;
    } else {
      EXPECT_EQ(got, c.outcome) << c.name;
    }
  }
}

TEST(ResqmlSamplePackage, TicTacToeGridWithItsConstantProperties) {
  const auto collection =
      parse_file("../shared/testdata/resqml", "tic_tac_toe.epc",
                 options_for("9dbb079e-c91d-11eb-9293-80e650222718"), InMemoryTarget{})
          .get();
  ASSERT_TRUE(collection) << collection.error().text();
  EXPECT_EQ(collection->header.name, "ROOT");
  const auto& grid = std::get<kel_geometry::SGrid>(collection->parts.at(0).kind);
  // The sample has 3 x 3 x 1 cells and therefore 4 x 4 x 2 = 32 nodes.
  EXPECT_EQ(grid.points.size(), 4u * 4u * 2u);
  ASSERT_EQ(grid.header.properties.size(), 3u);
  for (const auto& property : grid.header.properties) {
    const auto& column = std::get<kel_geometry::NumericColumn<double>>(property.data);
    // A constant property is spread out to one value per cell, so 9 values each.
    EXPECT_EQ(column.values.size(), 9u) << property.name;
  }
  // Every cell is defined: only the nodes on the last I, J or K have the flag.
  const auto flags = kel_geometry::words_from_be_bytes(grid.node_flags->flag_data());
  // Each of the 9 cells starts at one node without flags; the other 23 of the 32 nodes start no
  // cell.
  EXPECT_EQ(std::count(flags.begin(), flags.end(), 0u), 9);
}

TEST(ResqmlSamplePackage, TicTacToeImportsWithoutWarnings) {
  // Every object of the sample is read, and its grid's relationships name all its properties.
  kel_helper::tracing::ScopedCapture capture;
  const auto collection =
      parse_file("../shared/testdata/resqml", "tic_tac_toe.epc",
                 options_for("9dbb079e-c91d-11eb-9293-80e650222718"), InMemoryTarget{})
          .get();
  ASSERT_TRUE(collection) << collection.error().text();
  for (const auto& event : capture.events()) {
    // Levels are compared by their order, so anything at warn or above fails the test and its
    // message is printed.
    EXPECT_LT(event.level, kel_helper::tracing::Level::warn) << event.message;
  }
}

}  // namespace
}  // namespace kel_parsers::resqml
