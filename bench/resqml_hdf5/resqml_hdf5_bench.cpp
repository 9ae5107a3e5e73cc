// A RESQML array read as the import reads it (file and dataset opened, the whole dataset read as
// doubles) against the HDF5 library's own H5Dread of the same dataset into fresh memory (never
// touched before, as the reader's output is not), in the same run. Each dataset holds some 200 MiB
// of doubles: 6400 rows of 4096 node depths, in chunks of 16 rows (512 KiB, within the library's
// chunk cache) stored deflated, shuffled and deflated, with Fletcher-32 checksums or without
// filters, or contiguous, or through the filters the reader decodes itself (scale-offset to 3
// decimals, n-bit over 20-bit integers, szip); and the (x, y, z) of 64 x 256 x 533 nodes in h5py's
// automatic chunks (16, 32, 32, 1), which split the last dimension, deflated or without filters;
// and 16,562 Points in one-element chunks, where finding the chunks is most of the work.
// The files are written once into a folder that removes itself at exit. `ours_over_h5dread` is
// the reader's time over the library's; `reader_process_cpu_s` the processor time of the import's
// HDF5 reader processes (which parse the metadata) and of the fork server that starts them within
// the reader's, per read.
//
// The small files' case opens one small contiguous dataset kFilesOpened times each way, as a
// folder of small packages does: it measures what starting a reader costs against the library
// opening the file in process (`ours_over_h5dread`), and the reader's processor time per file.
//
// KQ_RESQML_BENCH_DIVISOR=<n> divides the rows of every dataset by n (at most 8, so that h5py's
// chunks still fit), for runs under an instruction counter (valgrind --tool=callgrind
// --toggle-collect='*read_as_the_reader_does*'), which the full datasets would keep busy for
// hours.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <hdf5.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "../alternating_timing.hpp"
#include "../process_cpu.hpp"
#include "../run_folder.hpp"
#include "kel_parsers/resqml/hdf5_arrays.hpp"

namespace {

enum Storage {
  kDeflate,
  kShuffleDeflate,
  kFletcher32,
  kPlain,
  kRowChunks,
  kNodeChunksDeflate,
  kNodeChunks,
  kScaleOffset,
  kNbit,
  kSzip,
  kSmall,
  kOneElementChunks,
};

struct Layout {
  const char* name;
  std::vector<hsize_t> shape;
  std::vector<hsize_t> chunk;  // none: contiguous
  bool shuffle = false;
  bool deflate = false;
  bool fletcher32 = false;
  std::optional<int> scale_offset_decimals = std::nullopt;
  std::size_t nbit_precision = 0;  // else the doubles as they are
  bool szip = false;
};

hsize_t divisor() {
  static const hsize_t divided = [] {
    const char* text = std::getenv("KQ_RESQML_BENCH_DIVISOR");
    const long value = text != nullptr ? std::strtol(text, nullptr, 10) : 1;
    return static_cast<hsize_t>(value >= 1 && value <= 8 ? value : 1);
  }();
  return divided;
}

const hsize_t kRows = 6400 / divisor();
constexpr hsize_t kColumns = 4096;
constexpr hsize_t kChunkRows = 16;
// The chunks h5py chooses by itself for (…, 3) coordinate arrays when a writer names none.
const std::vector<hsize_t> kNodes = {64, 256 / divisor(), 533, 3};
const std::vector<hsize_t> kH5pyChunks = {16, 32, 32, 1};
constexpr int kFilesOpened = 100;
// Points of 16,562 nodes stored one element to a chunk, as some writers store them: 49,686
// chunks, each found in the chunk index by the reader.
const hsize_t kPointNodes = 16562 / divisor();

Layout layout_of(Storage storage) {
  switch (storage) {
    case kDeflate:
      return {"deflate", {kRows, kColumns}, {kChunkRows, kColumns}, false, true};
    case kShuffleDeflate:
      return {"shuffle+deflate", {kRows, kColumns}, {kChunkRows, kColumns}, true, true};
    case kFletcher32:
      return {.name = "Fletcher-32",
              .shape = {kRows, kColumns},
              .chunk = {kChunkRows, kColumns},
              .fletcher32 = true};
    case kPlain:
      return {"uncompressed", {kRows, kColumns}, {}};
    case kRowChunks:
      return {"unfiltered row chunks", {kRows, kColumns}, {kChunkRows, kColumns}};
    case kNodeChunksDeflate:
      return {"deflate h5py chunks (16, 32, 32, 1)", kNodes, kH5pyChunks, false, true};
    case kScaleOffset:
      return {.name = "scale-offset to 3 decimals",
              .shape = {kRows, kColumns},
              .chunk = {kChunkRows, kColumns},
              .scale_offset_decimals = 3};
    case kNbit:
      return {.name = "n-bit 20-bit integers",
              .shape = {kRows, kColumns},
              .chunk = {kChunkRows, kColumns},
              .nbit_precision = 20};
    case kSzip:
      return {.name = "szip",
              .shape = {kRows, kColumns},
              .chunk = {kChunkRows, kColumns},
              .szip = true};
    case kSmall:
      return {.name = "small contiguous", .shape = {16, 16}, .chunk = {}};
    case kOneElementChunks:
      return {"Points in one-element chunks", {kPointNodes, 3}, {1, 1}};
    case kNodeChunks:
      break;
  }
  return {"unfiltered h5py chunks (16, 32, 32, 1)", kNodes, kH5pyChunks};
}

std::size_t element_count(const Layout& layout) {
  std::size_t count = 1;
  for (const hsize_t length : layout.shape) count *= length;
  return count;
}

[[noreturn]] void fail(const std::string& text) {
  bench_support::fail("resqml_hdf5_bench", text);
}

const std::filesystem::path& folder() {
  return bench_support::run_folder("resqml_hdf5_bench");
}

// Node depths of a surveyed horizon, or node coordinates where the last dimension holds (x, y, z):
// a slow trend with measurement noise in the low digits, which compresses as real coordinates do
// rather than as zeros (some 1.3:1 deflated, 1.6:1 shuffled and deflated).
std::vector<double> values_of(const Layout& layout) {
  std::vector<double> values(element_count(layout));
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> noise(-0.05, 0.05);
  const hsize_t last = layout.shape.back();
  if (last != 3) {
    for (std::size_t n = 0; n < values.size(); ++n) {
      values[n] = 1500.0 + 0.001 * static_cast<double>(n % last) +
                  0.002 * static_cast<double>(n / last) + noise(random);
    }
    return values;
  }
  const std::size_t rank = layout.shape.size();
  const hsize_t columns = layout.shape[rank - 2];
  const hsize_t rows = rank > 2 ? layout.shape[rank - 3] : 1;
  for (std::size_t node = 0; node < values.size() / 3; ++node) {
    values[3 * node] = 25.0 * static_cast<double>(node % columns) + noise(random);
    values[3 * node + 1] = 25.0 * static_cast<double>(node / columns % rows) + noise(random);
    values[3 * node + 2] = 1500.0 + 2.0 * static_cast<double>(node / columns / rows) +
                           0.001 * static_cast<double>(node % columns) + noise(random);
  }
  return values;
}

// The file holding "/values" stored so, written once.
const std::filesystem::path& file_of(Storage storage) {
  static std::map<Storage, std::filesystem::path> written;
  const auto found = written.find(storage);
  if (found != written.end()) return found->second;
  const Layout layout = layout_of(storage);
  const std::filesystem::path path = folder() / fmt::format("{}.h5", static_cast<int>(storage));
  const hid_t file = H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
  const int rank = static_cast<int>(layout.shape.size());
  const hid_t space = H5Screate_simple(rank, layout.shape.data(), nullptr);
  const hid_t creation = H5Pcreate(H5P_DATASET_CREATE);
  if (!layout.chunk.empty()) H5Pset_chunk(creation, rank, layout.chunk.data());
  if (layout.shuffle) H5Pset_shuffle(creation);
  if (layout.deflate) H5Pset_deflate(creation, 4);
  if (layout.fletcher32) H5Pset_fletcher32(creation);
  if (layout.scale_offset_decimals) {
    H5Pset_scaleoffset(creation, H5Z_SO_FLOAT_DSCALE, *layout.scale_offset_decimals);
  }
  if (layout.szip) H5Pset_szip(creation, H5_SZIP_NN_OPTION_MASK, 32);
  const hid_t type = H5Tcopy(layout.nbit_precision > 0 ? H5T_STD_I32LE : H5T_IEEE_F64LE);
  if (layout.nbit_precision > 0) {
    H5Tset_precision(type, layout.nbit_precision);
    H5Pset_nbit(creation);
  }
  const hid_t set = H5Dcreate2(file, "/values", type, space, H5P_DEFAULT, creation, H5P_DEFAULT);
  if (set < 0 || H5Dwrite(set, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT,
                          values_of(layout).data()) < 0) {
    fail("the dataset could not be written");
  }
  H5Dclose(set);
  H5Tclose(type);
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

std::size_t read_with_h5dread(const std::filesystem::path& path, std::size_t elements) {
  const hid_t file = H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
  const hid_t set = H5Dopen2(file, "/values", H5P_DEFAULT);
  const auto values = std::make_unique_for_overwrite<double[]>(elements);
  if (H5Dread(set, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.get()) < 0) {
    fail("H5Dread");
  }
  H5Dclose(set);
  H5Fclose(file);
  return elements;
}

// Both sides in each iteration, in turn.
void BM_ReaderAgainstH5Dread(benchmark::State& state) {
  const auto storage = static_cast<Storage>(state.range(0));
  const std::filesystem::path& path = file_of(storage);
  const Layout layout = layout_of(storage);
  const std::size_t elements = element_count(layout);
  bench_support::AlternatingTiming timing;
  const double children_before = bench_support::children_cpu_seconds();
  for (auto _ : state) {
    std::size_t ours = 0;
    std::size_t library = 0;
    timing.round([&] { ours = read_as_the_reader_does(path); },
                 [&] { library = read_with_h5dread(path, elements); });
    if (ours != library) fail("the two sides read different lengths");
  }
  const double iterations = static_cast<double>(state.iterations());
  state.counters["reader_process_cpu_s"] =
      (bench_support::children_cpu_seconds() - children_before) / iterations;
  state.counters["ours_s"] = timing.first_seconds() / iterations;
  state.counters["h5dread_s"] = timing.second_seconds() / iterations;
  state.counters["ours_over_h5dread"] = timing.first_seconds() / timing.second_seconds();
  const double bytes = static_cast<double>(elements * sizeof(double));
  state.counters["ours_MiB_per_s"] = bytes * iterations / timing.first_seconds() / (1 << 20);
  state.SetLabel(fmt::format("{} {:.0f} MiB", layout.name, bytes / (1 << 20)));
}

// Many small files, each opened and read once, both ways in turn.
void BM_SmallFilesAgainstH5Dread(benchmark::State& state) {
  const std::filesystem::path& path = file_of(kSmall);
  const std::size_t elements = element_count(layout_of(kSmall));
  bench_support::AlternatingTiming timing;
  const double children_before = bench_support::children_cpu_seconds();
  for (auto _ : state) {
    std::size_t ours = 0;
    std::size_t library = 0;
    timing.round(
        [&] {
          for (int n = 0; n < kFilesOpened; ++n) ours += read_as_the_reader_does(path);
        },
        [&] {
          for (int n = 0; n < kFilesOpened; ++n) library += read_with_h5dread(path, elements);
        });
    if (ours != library) fail("the two sides read different lengths");
  }
  const double files = static_cast<double>(state.iterations()) * kFilesOpened;
  state.counters["reader_process_cpu_ms_per_file"] =
      (bench_support::children_cpu_seconds() - children_before) * 1e3 / files;
  state.counters["ours_ms_per_file"] = timing.first_seconds() * 1e3 / files;
  state.counters["h5dread_ms_per_file"] = timing.second_seconds() * 1e3 / files;
  state.counters["ours_over_h5dread"] = timing.first_seconds() / timing.second_seconds();
  state.SetLabel(fmt::format("{} files of {} doubles", kFilesOpened, elements));
}

BENCHMARK(BM_SmallFilesAgainstH5Dread)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK(BM_ReaderAgainstH5Dread)
    ->Arg(kDeflate)
    ->Arg(kShuffleDeflate)
    ->Arg(kFletcher32)
    ->Arg(kPlain)
    ->Arg(kRowChunks)
    ->Arg(kNodeChunksDeflate)
    ->Arg(kNodeChunks)
    ->Arg(kScaleOffset)
    ->Arg(kNbit)
    ->Arg(kSzip)
    ->Arg(kOneElementChunks)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
