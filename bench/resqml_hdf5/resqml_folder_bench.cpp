// A folder import of many small RESQML packages, each imported in turn into memory as a folder
// import does: the folder of small packages against which the cost of starting an HDF5 reader for
// each file must stay small, since a package's arrays hold a few dozen values and opening its
// HDF5 file is most of the work. The package is the one the import tests vary (a 2 x 1 x 1 grid,
// its Points and cell flags), written once and copied kPackages times under distinct names, each
// .epc with its .h5 beside it, into a folder that removes itself at exit.
// Per package: `wall_ms`, this process's processor time over all its threads (`own_cpu_ms`), that
// of its children, which are the HDF5 readers and the fork server that starts them
// (`children_cpu_ms`), and the two together (`cpu_ms`).
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "../process_cpu.hpp"
#include "../run_folder.hpp"
#include "import_package.hpp"

namespace {

namespace resqml = kel_parsers::resqml;

constexpr int kPackages = 100;
// The nodes of the package's 2 x 1 x 1 grid, which its Points array holds: an import that reads
// fewer has not read the array it is measured for.
constexpr std::size_t kGridNodes = 3 * 2 * 2;

[[noreturn]] void fail(const std::string& text) {
  bench_support::fail("resqml_folder_bench", text);
}

const std::filesystem::path& folder() {
  return bench_support::run_folder("resqml_folder_bench");
}

// The packages' file names, written once: the template package lies in a folder of its own so
// that the imported folder holds only the copies.
const std::vector<std::string>& package_names() {
  static const std::vector<std::string> names = [] {
    const std::filesystem::path model = folder() / "model";
    const std::filesystem::path packages = folder() / "packages";
    std::filesystem::create_directories(model);
    std::filesystem::create_directories(packages);
    resqml::test::Package{}.write(model);
    std::vector<std::string> written;
    for (int n = 0; n < kPackages; ++n) {
      const std::string stem = fmt::format("package_{:03}", n);
      std::filesystem::copy_file(model / "model.epc", packages / (stem + ".epc"));
      std::filesystem::copy_file(model / "model.h5", packages / (stem + ".h5"));
      written.push_back(stem + ".epc");
    }
    return written;
  }();
  return names;
}

void BM_FolderOfSmallPackages(benchmark::State& state) {
  const std::vector<std::string>& names = package_names();
  const std::filesystem::path packages = folder() / "packages";
  double wall_seconds = 0;
  const double own_before = bench_support::cpu_seconds(RUSAGE_SELF);
  const double children_before = bench_support::children_cpu_seconds();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (const std::string& name : names) {
      auto imported =
          resqml::parse_file(packages, name, resqml::test::options_for(resqml::test::kGridUuid),
                             kel_parsers::InMemoryTarget{})
              .get();
      if (!imported) fail(fmt::format("{}: {}", name, imported.error().text()));
      if (imported->parts.size() != 1 ||
          std::get<kel_geometry::SGrid>(imported->parts[0].kind).points.size() != kGridNodes) {
        fail(fmt::format("{} did not import the grid's nodes", name));
      }
    }
    wall_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  const double own = bench_support::cpu_seconds(RUSAGE_SELF) - own_before;
  const double children = bench_support::children_cpu_seconds() - children_before;
  const double imports = static_cast<double>(state.iterations()) * kPackages;
  state.counters["wall_ms"] = wall_seconds * 1e3 / imports;
  state.counters["own_cpu_ms"] = own * 1e3 / imports;
  state.counters["children_cpu_ms"] = children * 1e3 / imports;
  state.counters["cpu_ms"] = (own + children) * 1e3 / imports;
  state.SetLabel(fmt::format("{} packages, ms per package", kPackages));
}

BENCHMARK(BM_FolderOfSmallPackages)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
