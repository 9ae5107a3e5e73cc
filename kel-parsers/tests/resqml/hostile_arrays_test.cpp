// HDF5 files of a few kilobytes that declare datasets of gigabytes never written, or elements of
// gigabytes: every array is judged by its shape and its type before it is read, only what the
// grid uses is read, and the import ends in bounded memory, whatever the file declares.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <kel_testing/peak_memory.hpp>
#include <optional>
#include <string>

#include "import_package.hpp"
#include "kel_parsers/resqml/hdf5_arrays.hpp"
#include "kel_testing/sanitizers.hpp"

namespace kel_parsers::resqml {
namespace {

using test::DeclaredDataset;
using test::Package;
using test::StoredType;

constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
constexpr std::string_view kProperty = "cccccccc-0000-0000-0000-00000000000a";
constexpr std::string_view kFaultId = "cccccccc-0000-0000-0000-000000000fa1";

// Replaces the written dataset at `path` by a declared one.
void declare(Package& package, DeclaredDataset dataset) {
  std::erase_if(package.datasets,
                [&](const auto& written) { return written.path == dataset.path; });
  package.declared.push_back(std::move(dataset));
}

void with_property(Package& package) {
  package.grid_relationships.push_back("_" + std::string(kProperty));
  package.others.push_back({"ContinuousProperty",
                            std::string(kProperty),
                            test::continuous_property_xml(kProperty, "P", "/p/P"),
                            {"Hdf5File"}});
}

void with_split_line(Package& package) {
  package.grid.split_lines = 1;
  package.datasets[0] = {"/g/Points", {2, 7, 3}, test::rank3_points(2, 1, 1, 1)};
  package.datasets.push_back({"/g/PillarIndices", {1}, std::vector<std::int64_t>{1}});
  package.datasets.push_back({"/g/Elements", {1}, std::vector<std::int64_t>{1}});
  package.datasets.push_back({"/g/CumulativeLength", {1}, std::vector<std::int64_t>{1}});
}

class HostileArrays : public test::ImportFixture {};

TEST_F(HostileArrays, HugeDatasetsNeverWrittenAreJudgedByTheirShapeBeforeAnyRead) {
  struct Case {
    const char* name;
    std::function<void(Package&)> change;
    std::string outcome;
  };
  // Each declared dataset holds 2 GiB or more; the grid has 2 x 1 x 1 cells.
  const std::vector<Case> cases = {
      {"points of too few node rows",
       [](Package& p) {
         declare(p, {"/g/Points",
                     {2, 1, std::uint64_t{1} << 27, 3},
                     StoredType::Float64,
                     {1, 1, 1 << 16, 3}});
       },
       "The point array of shape [2, 1, 134217728, 3] does not cover the grid's nodes"},
      {"points of too many node layers",
       [](Package& p) {
         declare(p, {"/g/Points",
                     {std::uint64_t{1} << 24, 2, 3, 3},
                     StoredType::Float64,
                     {1 << 12, 2, 3, 3}});
       },
       "The point array of shape [16777216, 2, 3, 3] holds 16777216 node layers, not the grid's "
       "Nk + 1 = 2"},
      {"points beyond the grid's nodes",
       [](Package& p) {
         declare(p, {"/g/Points", {2, 1 << 13, 1 << 13, 3}, StoredType::Float64, {1, 64, 64, 3}});
       },
       "ok"},
      {"points of an element type two gibibytes wide",
       [](Package& p) {
         declare(p, {"/g/Points", {2, 2, 3, 3}, StoredType::WideInteger, {1, 1, 1, 1}});
       },
       "Dataset /g/Points in model.h5 holds 2147483648-byte signed integers, little-endian, of 32 "
       "bits from bit 0, which this reader does not convert"},
      {"cell flags of too few columns",
       [](Package& p) {
         declare(
             p,
             {"/g/CellFlags", {std::uint64_t{1} << 31, 1, 1}, StoredType::UInt8, {1 << 20, 1, 1}});
       },
       "Cell geometry flags do not cover the grid's cells"},
      {"cell flags beyond the grid's cells",
       [](Package& p) {
         declare(p, {"/g/CellFlags", {1, 1 << 15, 1 << 16}, StoredType::UInt8, {1, 64, 1 << 14}});
       },
       "ok"},
      {"property of too few columns",
       [](Package& p) {
         with_property(p);
         declare(p, {"/p/P", {std::uint64_t{1} << 28, 1, 1}, StoredType::Float64, {1 << 16, 1, 1}});
       },
       "Property values do not cover the grid's cells"},
      {"property beyond the grid's cells",
       [](Package& p) {
         with_property(p);
         declare(p, {"/p/P", {std::uint64_t{1} << 28, 1, 2}, StoredType::Float64, {1 << 16, 1, 2}});
       },
       "ok"},
      {"property in compressed chunks of a gigabyte",
       [](Package& p) {
         with_property(p);
         declare(
             p,
             {"/p/P", {1, 1, std::uint64_t{1} << 28}, StoredType::Float64, {1, 1, 1 << 27}, true});
       },
       "Dataset /p/P in model.h5 is stored in compressed chunks of 1073741824 bytes, more than the "
       "reader's "
       "limit of 268435456 bytes"},
      {"split lines without rows",
       [](Package& p) {
         with_split_line(p);
         for (const char* path : {"/g/PillarIndices", "/g/CumulativeLength"}) {
           declare(p, {path, {std::uint64_t{1} << 28}, StoredType::Int64, {1 << 16}});
         }
       },
       "Split line has no row in the point array"},
      {"split line arrays beyond their one line",
       [](Package& p) {
         with_split_line(p);
         // Read as far as one line uses them: pillar 0, which keeps its one column (0, 0).
         declare(p, {"/g/PillarIndices", {std::uint64_t{1} << 28}, StoredType::Int64, {1 << 16}});
         declare(p, {"/g/Elements", {std::uint64_t{1} << 28}, StoredType::Int64, {1 << 16}});
       },
       "ok"},
      {"a fault trace of a quarter billion pillars",
       [](Package& p) {
         p.grid_relationships.push_back("_" + std::string(kFaultId));
         p.others.push_back({"SubRepresentation",
                             std::string(kFaultId),
                             test::pillar_sub_representation_xml(kFaultId, "/f/Indices"),
                             {"Hdf5File"}});
         // All zeros: its first step stays on pillar 0, which ends the trace.
         declare(p, {"/f/Indices", {std::uint64_t{1} << 28}, StoredType::Int64, {1 << 16}});
       },
       "Unknown split face kind orientation"},
  };
  // Measured from what is resident now, which earlier tests (and a sanitizer's quarantine) may
  // leave high.
  const kel_testing::PeakMemory memory;
  for (const auto& c : cases) {
    Package package;
    c.change(package);
    EXPECT_EQ(outcome(package), c.outcome) << c.name;
    const auto h5 = std::filesystem::file_size(folder_->path() / "model.h5");
    EXPECT_LT(h5, std::uint64_t{1} << 20) << c.name;
  }
  // What the files declare would take tens of gigabytes.
  EXPECT_LT(memory.growth_bytes(), kGiB / 4);
}

// The memory the process may take, as a machine or a container with only `mebibytes` left gives
// it.
template <std::uint64_t mebibytes>
std::optional<std::uint64_t> room_of() {
  return mebibytes << 20;
}

// A grid of (n - 1) x (n - 1) x 1 cells whose Points are declared 2 x n x n x 3 doubles in a
// file of a few kilobytes and never written: every node reads as the fill value, zero.
Package fill_value_grid(std::uint64_t n) {
  Package package;
  package.grid.ni = package.grid.nj = static_cast<std::int64_t>(n - 1);
  package.grid.pillar_count = n * n;
  package.grid.cell_flags_path.reset();
  std::erase_if(package.datasets,
                [](const auto& written) { return written.path == "/g/CellFlags"; });
  declare(package, {"/g/Points", {2, n, n, 3}, StoredType::Float64, {1, 32, 32, 3}});
  return package;
}

TEST_F(HostileArrays, DatasetsNeverWrittenAreReadWhereTheMemoryIsThereAndRefusedWhereNot) {
  struct Case {
    const char* name;
    Package package;
    std::optional<std::uint64_t> (*room)();
    bool imports;
  };
  // The grid's 500 x 500 x 2 nodes hold 12 MB as read; the import holds them three times over.
  Package deflated_property = fill_value_grid(500);
  with_property(deflated_property);
  // Read for the grid's cells only, 2 MB, from a deflated chunk of 64 MiB: its decoding may hold
  // twice its budget, 256 MiB.
  declare(deflated_property, {"/p/P", {1, 4096, 2048}, StoredType::Float64, {1, 4096, 2048}, true});
  const std::vector<Case> cases = {
      {"43 million nodes in 2 GiB", fill_value_grid(4640), room_of<2048>, false},
      {"half a million nodes in 2 GiB", fill_value_grid(500), room_of<2048>, true},
      {"half a million nodes in 32 MiB", fill_value_grid(500), room_of<32>, false},
      {"cell values in chunks of 64 MiB, in 2 GiB", deflated_property, room_of<2048>, true},
      {"cell values in chunks of 64 MiB, in 200 MiB", deflated_property, room_of<200>, false},
  };
  for (const Case& c : cases) {
    c.package.write(folder_->path());
    const kel_testing::PeakMemory memory;
    const Hdf5ReadLimits limits{.memory_room = c.room};
    const auto imported = read_into_target(InMemoryTarget{}, [&](const CollectionOpener& open) {
      return import_resqml_with_read_limits(folder_->path(), "model.epc",
                                            test::options_for(test::kGridUuid), open, limits);
    });
    if (!c.imports) {
      EXPECT_EQ(imported ? "ok" : imported.error().text(),
                "Not enough memory to read this file: the import was stopped.")
          << c.name;
      if (!kel_testing::kAddressSanitizer) {
        EXPECT_LT(memory.growth_bytes(), std::uint64_t{64} << 20) << c.name;
      }
      continue;
    }
    ASSERT_TRUE(imported) << c.name << ": " << imported.error().text();
    const auto& nodes = sgrid(*imported).points;
    EXPECT_EQ(nodes.size(), 500u * 500u * 2u) << c.name;
    EXPECT_TRUE(std::ranges::all_of(nodes, [](const auto& node) {
      return node == kel_geometry::Point{0, 0, 0};
    })) << c.name;
  }
}

}  // namespace
}  // namespace kel_parsers::resqml
