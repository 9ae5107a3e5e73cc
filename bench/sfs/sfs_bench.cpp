// Points per second of an SFSPLUS import into memory (a triangle net of 10^6 vertices with a side
// file of two properties, every value of which is checked to have arrived), against reading the
// same bytes into memory.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <variant>

#include "../buffered_read.hpp"
#include "kel_geometry/properties.hpp"
#include "kel_parsers/sfs/sfs.hpp"
#include "kel_testing/temporary_directory.hpp"

namespace {

using namespace kel_parsers;

constexpr std::int64_t kPoints = 1'000'000;
constexpr std::size_t kReadSize = 65536;

// The folder holding net.sfsp and net_property.sfsp, written once. The folder owns its removal,
// so its path still stands when the removal runs at exit.
const std::filesystem::path& net_folder() {
  static const kel_testing::TemporaryDirectory folder = [] {
    auto made = kel_testing::TemporaryDirectory::create("kel-sfs-bench");
    if (!made) {
      std::fprintf(stderr, "sfs_bench: %s\n", made.error().c_str());
      std::abort();
    }
    const auto& path = made->path();
    std::ofstream net(path / "net.sfsp", std::ios::binary);
    net << "trianglenet z ((";
    for (std::int64_t i = 0; i < kPoints; ++i) {
      if (i > 0) net << ", ";
      net << fmt::format("{} {} {}", 612345.125 + (i % 1000) * 0.25, 5734567.5 + (i / 1000) * 0.5,
                         -1234.0625 - (i % 97));
    }
    net << ")";
    // Two triangles per grid cell of 1000 x 1000 vertices.
    for (std::int64_t row = 0; row + 1 < 1000; ++row) {
      for (std::int64_t column = 0; column + 1 < 1000; ++column) {
        const std::int64_t a = row * 1000 + column;
        net << fmt::format(",\n{} {} {}, {} {} {}", a, a + 1, a + 1000, a + 1, a + 1001, a + 1000);
      }
    }
    net << ")\n";
    std::ofstream side(path / "net_property.sfsp", std::ios::binary);
    side << "porosity;facies\nfloat;int\n(";
    for (std::int64_t i = 0; i < kPoints; ++i) {
      side << fmt::format("{}0.{};{}", i > 0 ? ";" : "", i % 1000, i % 7);
    }
    side << ")\n";
    return std::move(*made);
  }();
  return folder.path();
}

void read_bytes_into_memory(benchmark::State& state) {
  const auto& folder = net_folder();  // written before the clock runs
  std::string buffer(kReadSize, '\0');
  for (auto _ : state) {
    std::size_t total = 0;
    for (const char* name : {"net.sfsp", "net_property.sfsp"}) {
      const auto memory = bench_support::read_through_buffered_file(folder / name, buffer);
      if (!memory) {
        state.SkipWithError(memory.error().c_str());
        return;
      }
      total += memory->size();
      benchmark::DoNotOptimize(memory->data());
    }
    state.counters["bytes"] = static_cast<double>(total);
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}

void import_in_memory(benchmark::State& state) {
  const auto& folder = net_folder();
  for (auto _ : state) {
    auto geometry = sfs::parse_sfsplus_navigation_line(folder, "net.sfsp");
    if (!geometry) {
      state.SkipWithError(geometry.error().text().c_str());
      return;
    }
    const auto& tin = std::get<kel_geometry::Tin>(geometry->parts.at(0).kind);
    if (static_cast<std::int64_t>(tin.points.size()) != kPoints) {
      state.SkipWithError("not every point was read");
      return;
    }
    // A run that skipped the side file would look faster: each property holds a value per point.
    const auto& properties = tin.header.properties;
    if (properties.size() != 2 ||
        std::ranges::any_of(properties, [](const kel_geometry::GeometryProperty& property) {
          return static_cast<std::int64_t>(kel_geometry::property_len(property.data)) != kPoints;
        })) {
      state.SkipWithError("not every property value was read");
      return;
    }
    benchmark::DoNotOptimize(tin.triangles.data());
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}

BENCHMARK(read_bytes_into_memory)->Unit(benchmark::kMillisecond);
BENCHMARK(import_in_memory)->Unit(benchmark::kMillisecond);

}  // namespace
