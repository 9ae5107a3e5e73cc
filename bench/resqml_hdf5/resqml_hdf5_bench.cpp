// A RESQML array read as the import reads it (file and dataset opened, the whole dataset read as
// doubles) against the HDF5 library's own H5Dread of the same dataset into fresh memory (never
// touched before, as the reader's output is not), in the same run. Each dataset holds 200 MiB of
// doubles (6400 rows of 4096, in chunks of 16 rows: 512 KiB, within the library's chunk cache)
// stored deflated, shuffled and deflated, or without filters; the files are written once into a
// folder that removes itself at exit. `ours_over_h5dread` is the reader's time over the library's.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <hdf5.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "../alternating_timing.hpp"
#include "kel_parsers/resqml/hdf5_arrays.hpp"
#include "kel_testing/temporary_directory.hpp"

namespace {

enum Storage { kDeflate, kShuffleDeflate, kPlain };

constexpr hsize_t kRows = 6400;
constexpr hsize_t kColumns = 4096;
constexpr hsize_t kChunkRows = 16;
constexpr std::size_t kElements = kRows * kColumns;
constexpr std::size_t kBytes = kElements * sizeof(double);

[[noreturn]] void fail(const std::string& text) {
  std::fprintf(stderr, "resqml_hdf5_bench: %s\n", text.c_str());
  std::abort();
}

const char* name_of(Storage storage) {
  switch (storage) {
    case kDeflate:
      return "deflate";
    case kShuffleDeflate:
      return "shuffle+deflate";
    case kPlain:
      break;
  }
  return "uncompressed";
}

const std::filesystem::path& folder() {
  static const kel_testing::TemporaryDirectory made = [] {
    auto created = kel_testing::TemporaryDirectory::create("kel-resqml-hdf5-bench");
    if (!created) fail(created.error());
    return std::move(*created);
  }();
  return made.path();
}

// Node depths of a surveyed horizon: a slow trend with measurement noise in the low digits, which
// compresses as real coordinates do rather than as zeros (some 1.3:1 deflated, 1.6:1 shuffled
// and deflated).
std::vector<double> depths() {
  std::vector<double> values(kElements);
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> noise(-0.05, 0.05);
  for (std::size_t n = 0; n < kElements; ++n) {
    values[n] = 1500.0 + 0.001 * static_cast<double>(n % kColumns) +
                0.002 * static_cast<double>(n / kColumns) + noise(random);
  }
  return values;
}

// The file holding "/values" stored so, written once.
const std::filesystem::path& file_of(Storage storage) {
  static std::map<Storage, std::filesystem::path> written;
  const auto found = written.find(storage);
  if (found != written.end()) return found->second;
  const std::filesystem::path path = folder() / fmt::format("{}.h5", static_cast<int>(storage));
  const hid_t file = H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
  const hsize_t shape[2] = {kRows, kColumns};
  const hsize_t chunk[2] = {kChunkRows, kColumns};
  const hid_t space = H5Screate_simple(2, shape, nullptr);
  const hid_t creation = H5Pcreate(H5P_DATASET_CREATE);
  if (storage != kPlain) {
    H5Pset_chunk(creation, 2, chunk);
    if (storage == kShuffleDeflate) H5Pset_shuffle(creation);
    H5Pset_deflate(creation, 4);
  }
  const hid_t set =
      H5Dcreate2(file, "/values", H5T_IEEE_F64LE, space, H5P_DEFAULT, creation, H5P_DEFAULT);
  if (set < 0 ||
      H5Dwrite(set, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, depths().data()) < 0) {
    fail("the dataset could not be written");
  }
  H5Dclose(set);
  H5Pclose(creation);
  H5Sclose(space);
  H5Fclose(file);
  return written.emplace(storage, path).first->second;
}

std::size_t read_as_the_reader_does(const std::filesystem::path& path) {
  auto file = kel_parsers::resqml::Hdf5File::open(path);
  if (!file) fail(file.error().text());
  auto values = kel_parsers::resqml::read_hdf5_dataset<double>(*file, "/values");
  if (!values) fail(values.error().text());
  return values->elements.size();
}

std::size_t read_with_h5dread(const std::filesystem::path& path) {
  // The reader's lock keeps the library to one thread, as the reader needs it.
  std::scoped_lock lock(kel_parsers::resqml::hdf5_lock());
  const hid_t file = H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
  const hid_t set = H5Dopen2(file, "/values", H5P_DEFAULT);
  const auto values = std::make_unique_for_overwrite<double[]>(kElements);
  if (H5Dread(set, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.get()) < 0) {
    fail("H5Dread");
  }
  H5Dclose(set);
  H5Fclose(file);
  return kElements;
}

// Both sides in each iteration, in turn.
void BM_ReaderAgainstH5Dread(benchmark::State& state) {
  const auto storage = static_cast<Storage>(state.range(0));
  const std::filesystem::path& path = file_of(storage);
  bench_support::AlternatingTiming timing;
  for (auto _ : state) {
    std::size_t ours = 0;
    std::size_t library = 0;
    timing.round([&] { ours = read_as_the_reader_does(path); },
                 [&] { library = read_with_h5dread(path); });
    if (ours != library) fail("the two sides read different lengths");
  }
  const double iterations = static_cast<double>(state.iterations());
  state.counters["ours_s"] = timing.first_seconds() / iterations;
  state.counters["h5dread_s"] = timing.second_seconds() / iterations;
  state.counters["ours_over_h5dread"] = timing.first_seconds() / timing.second_seconds();
  state.counters["ours_MiB_per_s"] =
      static_cast<double>(kBytes) * iterations / timing.first_seconds() / (1 << 20);
  state.SetLabel(fmt::format("{} 200 MiB", name_of(storage)));
}

BENCHMARK(BM_ReaderAgainstH5Dread)
    ->Arg(kDeflate)
    ->Arg(kShuffleDeflate)
    ->Arg(kPlain)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
