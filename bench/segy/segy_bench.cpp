// SEG-Y reader throughput against segyio's C library and a plain sequential read, each measured
// in the same iteration so a loaded machine moves them alike:
// - opening and indexing a million short traces (traces per second, index memory, peak RSS);
// - every sample of a file, IBM and IEEE floats, short and 1,000-sample traces;
// - opening a 1,000-sample cube and reading one inline;
// - the voxet's grid placement of one and four million traces, sound and with 40 % of them off
//   their nodes, which reads nothing of the file, against opening it;
// - the voxet import's reading of every value of the cube, against reading every sample, and the
//   whole import into a counting collection and into the upload collection;
// - the whole voxet import as a user runs it, opening included, against a plain read of the file;
// - the bytes the whole voxet import reads for the file's size and its peak memory, with the
//   default band limit and with a twentieth of the file, as a cube twenty times larger meets it;
// - the whole voxet import's time per GB for cubes of 0.5, 1 and 2 GB, through the temporary file
//   with a band limit of 2 MiB and with the default limit, which the memory available sets;
// - the 2.1 GB cube with the default limit against a limit raised by hand, and a limit set by hand
//   that sends it through the temporary file;
// - the whole voxet import with the default limit against a limit of 512 MiB, which sends every
//   cube larger than it through the temporary file, in pairs, for cubes of the sizes
//   KQ_SEGY_BENCH_SIZES_GB lists, each with its file dropped from the page cache (cold) and read
//   through beforehand (warm).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <segyio/segy.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "../alternating_timing.hpp"
#include "../counting_collection.hpp"
#include "kel_network/sending_geometry/collection.hpp"
#include "kel_parsers/segy/segy.hpp"
#include "kel_parsers/segy/segy_grid.hpp"
#include "kel_parsers/segy/voxet_band_limit.hpp"
#include "kel_parsers/segy/voxet_layers.hpp"
#include "segy/segy_file.hpp"

// Heap accounting through the global allocation functions: bytes in use and their peak.
namespace {
std::atomic<std::size_t> g_heap_in_use{0};
std::atomic<std::size_t> g_heap_peak{0};
}  // namespace

void* operator new(std::size_t size) {
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  const std::size_t now = g_heap_in_use += malloc_usable_size(block);
  std::size_t peak = g_heap_peak.load();
  while (now > peak && !g_heap_peak.compare_exchange_weak(peak, now)) {
  }
  return block;
}
// Every block of the replaced operator new comes from malloc; GCC cannot see that here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* block) noexcept {
  if (block == nullptr) return;
  g_heap_in_use -= malloc_usable_size(block);
  std::free(block);
}
#pragma GCC diagnostic pop
void operator delete(void* block, std::size_t) noexcept {
  operator delete(block);
}

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

template <class T>
void put_big_endian(std::vector<char>& out, std::size_t offset, T value) {
  auto raw = std::bit_cast<std::array<char, sizeof(T)>>(value);
  if constexpr (std::endian::native == std::endian::little) std::reverse(raw.begin(), raw.end());
  std::memcpy(out.data() + offset, raw.data(), raw.size());
}

enum class Samples : int { Ibm = 1, Ieee = 5 };

struct Layout {
  std::size_t inlines;
  std::size_t crosslines;
  std::size_t samples;
  Samples format;
  // The first inlines, written 3 m east and 4 m north of their grid nodes, as a damaged block.
  std::size_t damaged_inlines = 0;

  std::size_t traces() const { return inlines * crosslines; }
};

// A big-endian fixed-length file, inline by inline, written once per run. Samples vary from
// trace to trace and down each trace, as real amplitudes do, within a few binary orders.
class GeneratedFile {
 public:
  explicit GeneratedFile(const Layout& layout) : layout_(layout) {
    static int counter = 0;
    path_ = std::filesystem::temp_directory_path() /
            ("segy_bench_" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + ".sgy");
    std::ofstream file(path_, std::ios::binary);
    std::vector<char> headers(3600, ' ');
    headers[0] = 'C';
    std::memset(headers.data() + 3200, 0, 400);
    put_big_endian<std::uint16_t>(headers, 3216, 4000);
    put_big_endian<std::uint16_t>(headers, 3220, static_cast<std::uint16_t>(layout.samples));
    put_big_endian<std::uint16_t>(headers, 3224, static_cast<std::uint16_t>(layout.format));
    put_big_endian<std::uint32_t>(headers, 3296, 0x01020304u);
    put_big_endian<std::uint16_t>(headers, 3500, 0x0100);
    put_big_endian<std::uint16_t>(headers, 3502, 1);
    file.write(headers.data(), static_cast<std::streamsize>(headers.size()));

    std::vector<char> trace(240 + 4 * layout.samples, 0);
    for (std::size_t t = 0; t < layout.traces(); ++t) {
      std::memset(trace.data(), 0, 240);
      put_big_endian<std::int32_t>(trace, 0, static_cast<std::int32_t>(t + 1));
      put_big_endian<std::int32_t>(trace, 4, static_cast<std::int32_t>(t + 1));
      put_big_endian<std::uint16_t>(trace, 114, static_cast<std::uint16_t>(layout.samples));
      put_big_endian<std::uint16_t>(trace, 116, 4000);
      // A 25 m grid: crosslines step east, inlines north.
      const bool damaged = t / layout.crosslines < layout.damaged_inlines;
      put_big_endian<std::int32_t>(
          trace, 180,
          static_cast<std::int32_t>(100000 + 25 * (t % layout.crosslines) + (damaged ? 3 : 0)));
      put_big_endian<std::int32_t>(
          trace, 184,
          static_cast<std::int32_t>(200000 + 25 * (t / layout.crosslines) + (damaged ? 4 : 0)));
      put_big_endian<std::int32_t>(trace, 188,
                                   static_cast<std::int32_t>(t / layout.crosslines + 1));
      put_big_endian<std::int32_t>(trace, 192,
                                   static_cast<std::int32_t>(t % layout.crosslines + 1));
      for (std::size_t k = 0; k < layout.samples; ++k) {
        const auto mixed = static_cast<std::uint32_t>((t * 7919 + k * 104729) & 0xFFFFF);
        // IBM: exponent 0x41 or 0x42 (1 to 256); IEEE: exponents 127 to 134 (1 to 256).
        const std::uint32_t word = layout.format == Samples::Ibm
                                       ? (0x41u + (mixed & 1)) << 24 | 0x100000u | mixed
                                       : (127u + (mixed & 7)) << 23 | (mixed << 3);
        put_big_endian<std::uint32_t>(trace, 240 + 4 * k, (k % 2 != 0 ? 0x80000000u : 0) | word);
      }
      file.write(trace.data(), static_cast<std::streamsize>(trace.size()));
    }
    if (!file) throw std::runtime_error("could not write the benchmark file");
  }
  GeneratedFile(const GeneratedFile&) = delete;
  GeneratedFile& operator=(const GeneratedFile&) = delete;
  ~GeneratedFile() {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }
  const Layout& layout() const { return layout_; }

 private:
  Layout layout_;
  std::filesystem::path path_;
};

// The files, one per layout, written when first used.
enum class FileKind : int {
  ShortIbm,
  LongIbm,
  LongIeee,
  QuarterIbm,
  HalfIbm,
  DamagedShortIbm,
  FourMillionIbm,
  DamagedFourMillionIbm
};

const GeneratedFile& generated(FileKind kind) {
  // 1,000,000 traces of 50 samples (440 MB); 500 x 1,000 traces of 1,000 samples (2.1 GB), and
  // a quarter and a half of that (0.53 and 1.06 GB); a million traces of one sample whose first
  // 400 inlines lie 5 m off their nodes; four million traces of one sample (1 GB), sound and with
  // their first 800 inlines 5 m off.
  static const std::map<FileKind, Layout> kLayouts = {
      {FileKind::ShortIbm, {1000, 1000, 50, Samples::Ibm}},
      {FileKind::LongIbm, {500, 1000, 1000, Samples::Ibm}},
      {FileKind::LongIeee, {500, 1000, 1000, Samples::Ieee}},
      {FileKind::QuarterIbm, {125, 1000, 1000, Samples::Ibm}},
      {FileKind::HalfIbm, {250, 1000, 1000, Samples::Ibm}},
      {FileKind::DamagedShortIbm, {1000, 1000, 1, Samples::Ibm, 400}},
      {FileKind::FourMillionIbm, {2000, 2000, 1, Samples::Ibm}},
      {FileKind::DamagedFourMillionIbm, {2000, 2000, 1, Samples::Ibm, 800}},
  };
  static std::map<FileKind, std::unique_ptr<GeneratedFile>> files;
  auto& file = files[kind];
  if (!file) file = std::make_unique<GeneratedFile>(kLayouts.at(kind));
  return *file;
}

const char* file_label(FileKind kind) {
  switch (kind) {
    case FileKind::ShortIbm:
      return "50 samples, IBM";
    case FileKind::LongIbm:
      return "1000 samples, IBM";
    case FileKind::LongIeee:
      return "1000 samples, IEEE";
    case FileKind::QuarterIbm:
      return "125 inlines of 1000 samples, IBM";
    case FileKind::HalfIbm:
      return "250 inlines of 1000 samples, IBM";
    case FileKind::DamagedShortIbm:
      return "1 sample, IBM, 40 % of the inlines 5 m off";
    case FileKind::FourMillionIbm:
      return "4 million traces of 1 sample, IBM";
    case FileKind::DamagedFourMillionIbm:
      return "4 million traces of 1 sample, IBM, 40 % of the inlines 5 m off";
  }
  return "";
}

// The band limit that the memory available now gives the file's cube.
std::size_t default_band_bytes(const GeneratedFile& file) {
  const Layout& layout = file.layout();
  return kel_parsers::segy::default_voxet_band_bytes(
      {.layers = std::uint64_t{layout.traces()} * layout.samples * sizeof(float),
       .file = std::filesystem::file_size(file.path())});
}

// A field of a /proc file of this process, such as "rchar" of /proc/self/io or "VmHWM" of
// /proc/self/status (in kB there); -1 when absent.
std::int64_t proc_field(const char* file, const std::string& name) {
  std::ifstream in(file);
  for (std::string key; in >> key;) {
    std::int64_t value = 0;
    if (key == name + ":" && in >> value) return value;
    in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
  }
  return -1;
}

// Bytes this process has asked read calls for, whatever the file and whether the page cache
// or the disk served them.
std::int64_t bytes_read_so_far() {
  return proc_field("/proc/self/io", "rchar");
}

// Bytes this process has handed write calls: the voxet import's temporary file, since nothing
// else of an import into a counting collection writes.
std::int64_t bytes_written_so_far() {
  return proc_field("/proc/self/io", "wchar");
}

// Starts a new peak of the resident memory from what is resident now; false where the system
// does not allow it.
bool restart_rss_peak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return static_cast<bool>(clear);
}

double peak_rss_mib() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

std::size_t heap_in_use() {
  return g_heap_in_use.load();
}

void reset_heap_peak() {
  g_heap_peak.store(g_heap_in_use.load());
}

std::optional<segy::SegyFile> open_or_skip(benchmark::State& state,
                                           const std::filesystem::path& path,
                                           segy::FileAccess access) {
  auto file = segy::SegyFile::open(path, {}, access);
  if (!file) {
    state.SkipWithError(file.error().message().c_str());
    return std::nullopt;
  }
  return std::move(*file);
}

// Plain sequential read of the whole file into a 1 MiB buffer: the baseline.
double sequential_read_seconds(const std::filesystem::path& path) {
  const auto start = Clock::now();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  std::vector<char> buffer(1 << 20);
  std::uint64_t checksum = 0;
  for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;) {
    checksum += static_cast<unsigned char>(buffer[static_cast<std::size_t>(n) - 1]);
  }
  ::close(fd);
  benchmark::DoNotOptimize(checksum);
  return seconds_since(start);
}

// segyio's C library, with its stdio reads or its own mapping of the file.
class SegyioFile {
 public:
  SegyioFile(const std::filesystem::path& path, bool mapped)
      : file_(segy_open(path.c_str(), "rb")) {
    if (file_ == nullptr) throw std::runtime_error("segyio could not open the file");
    if (mapped && segy_mmap(file_) != SEGY_OK) throw std::runtime_error("segyio could not map");
    std::array<char, SEGY_BINARY_HEADER_SIZE> bin{};
    check(segy_binheader(file_, bin.data()));
    samples_ = segy_samples(bin.data());
    format_ = segy_format(bin.data());
    trace0_ = segy_trace0(bin.data());
    trace_bytes_ = segy_trsize(format_, samples_);
    check(segy_traces(file_, &traces_, trace0_, trace_bytes_));
  }
  SegyioFile(const SegyioFile&) = delete;
  SegyioFile& operator=(const SegyioFile&) = delete;
  ~SegyioFile() { segy_close(file_); }

  // Every trace, converted to native floats.
  float read_all() {
    std::vector<float> trace(static_cast<std::size_t>(samples_));
    float sum = 0;
    for (int t = 0; t < traces_; ++t) {
      check(segy_readtrace(file_, t, trace.data(), trace0_, trace_bytes_));
      check(segy_to_native(format_, samples_, trace.data()));
      sum += trace.back();
    }
    return sum;
  }

  // The inline of the given position among the inlines, found as segyio finds lines: the
  // sorting and the line counts from the first traces' headers.
  float read_inline(std::size_t position) {
    int sorting = 0;
    check(segy_sorting(file_, SEGY_TR_INLINE, SEGY_TR_CROSSLINE, SEGY_TR_OFFSET, &sorting, trace0_,
                       trace_bytes_));
    int offsets = 0;
    check(segy_offsets(file_, SEGY_TR_INLINE, SEGY_TR_CROSSLINE, traces_, &offsets, trace0_,
                       trace_bytes_));
    int inline_count = 0;
    int crossline_count = 0;
    check(segy_count_lines(file_, SEGY_TR_CROSSLINE, offsets, &inline_count, &crossline_count,
                           trace0_, trace_bytes_));
    std::vector<int> inlines(static_cast<std::size_t>(inline_count));
    check(segy_inline_indices(file_, SEGY_TR_INLINE, sorting, inline_count, crossline_count,
                              offsets, inlines.data(), trace0_, trace_bytes_));
    int stride = 0;
    check(segy_inline_stride(sorting, inline_count, &stride));
    int first = 0;
    check(segy_line_trace0(inlines.at(position), crossline_count, stride, offsets, inlines.data(),
                           inline_count, &first));
    std::vector<float> line(static_cast<std::size_t>(samples_) * crossline_count);
    check(segy_read_line(file_, first, crossline_count, stride, offsets, line.data(), trace0_,
                         trace_bytes_));
    check(segy_to_native(format_, static_cast<long long>(line.size()), line.data()));
    return line.back();
  }

 private:
  static void check(int status) {
    if (status != SEGY_OK) throw std::runtime_error("segyio failed: " + std::to_string(status));
  }

  segy_file* file_;
  int samples_ = 0;
  int format_ = 0;
  long trace0_ = 0;
  int trace_bytes_ = 0;
  int traces_ = 0;
};

// Times of competing readers of the same work, summed over iterations; the counters are the
// reader's time over each of the others.
class Timings {
 public:
  void add(const std::string& who, double seconds) { seconds_[who] += seconds; }
  void report(benchmark::State& state, const std::string& ours) const {
    for (const auto& [who, seconds] : seconds_) {
      if (who != ours) state.counters["ours_vs_" + who] = seconds_.at(ours) / seconds;
    }
    state.counters["ours_s"] = seconds_.at(ours) / static_cast<double>(state.iterations());
  }

  template <class Work>
  void time(const std::string& who, Work&& work) {
    const auto start = Clock::now();
    benchmark::DoNotOptimize(work());
    add(who, seconds_since(start));
  }

 private:
  std::map<std::string, double> seconds_;
};

void BM_OpenAndIndex(benchmark::State& state) {
  const auto kind = static_cast<FileKind>(state.range(0));
  const auto access = static_cast<segy::FileAccess>(state.range(1));
  const auto& path = generated(kind).path();
  state.SetLabel(file_label(kind));
  std::size_t index_bytes = 0;
  std::size_t peak_bytes = 0;
  Timings timings;
  for (auto _ : state) {
    const auto start = Clock::now();
    const std::size_t before = heap_in_use();
    reset_heap_peak();
    auto file = open_or_skip(state, path, access);
    if (!file) return;
    index_bytes = heap_in_use() - before;
    peak_bytes = g_heap_peak.load() - before;
    benchmark::DoNotOptimize(file->trace_count());
    timings.add("ours", seconds_since(start));
    file.reset();
    timings.add("sequential_read", sequential_read_seconds(path));
  }
  timings.report(state, "ours");
  const auto traces = generated(kind).layout().traces();
  state.counters["traces_per_s"] = benchmark::Counter(
      static_cast<double>(state.iterations() * traces), benchmark::Counter::kIsRate);
  state.counters["index_MiB"] = static_cast<double>(index_bytes) / (1024.0 * 1024.0);
  state.counters["bytes_per_trace"] = static_cast<double>(index_bytes) / traces;
  state.counters["open_peak_heap_MiB"] = static_cast<double>(peak_bytes) / (1024.0 * 1024.0);
  state.counters["peak_rss_MiB"] = peak_rss_mib();
}
BENCHMARK(BM_OpenAndIndex)
    ->ArgNames({"file", "pread"})
    ->ArgsProduct({{static_cast<int>(FileKind::ShortIbm), static_cast<int>(FileKind::LongIbm)},
                   {static_cast<int>(segy::FileAccess::MapOrRead),
                    static_cast<int>(segy::FileAccess::Read)}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// Decodes every sample of every trace of an opened file, as an import of the whole file does.
float read_every_sample(benchmark::State& state, const segy::SegyFile& file) {
  float sum = 0;
  segy::ReadWindow window = file.read_window();
  std::vector<float> samples;
  for (const segy::Trace& trace : file.traces()) {
    if (auto read = file.trace_data(trace, window, samples); !read) {
      state.SkipWithError(read.error().message().c_str());
      return 0;
    }
    sum += samples.back();
  }
  return sum;
}

// Reading every sample of a file that each reader has opened beforehand: segyio opens a file by
// reading its binary header, this reader by indexing every trace, which BM_OpenAndIndex measures.
void BM_ReadEverySample(benchmark::State& state) {
  const auto kind = static_cast<FileKind>(state.range(0));
  const auto access = static_cast<segy::FileAccess>(state.range(1));
  const auto& path = generated(kind).path();
  state.SetLabel(file_label(kind));
  const auto file = open_or_skip(state, path, access);
  if (!file) return;
  SegyioFile segyio(path, false);
  SegyioFile segyio_mapped(path, true);
  Timings timings;
  for (auto _ : state) {
    timings.time("ours", [&] { return read_every_sample(state, *file); });
    timings.time("segyio", [&] { return segyio.read_all(); });
    timings.time("segyio_mmap", [&] { return segyio_mapped.read_all(); });
    timings.add("sequential_read", sequential_read_seconds(path));
  }
  timings.report(state, "ours");
  const auto& layout = generated(kind).layout();
  state.counters["samples_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * layout.traces() * layout.samples),
                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReadEverySample)
    ->ArgNames({"file", "pread"})
    ->ArgsProduct({{static_cast<int>(FileKind::ShortIbm), static_cast<int>(FileKind::LongIbm),
                    static_cast<int>(FileKind::LongIeee)},
                   {static_cast<int>(segy::FileAccess::MapOrRead),
                    static_cast<int>(segy::FileAccess::Read)}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// Opens the cube and reads the inline in its middle through the line numbers.
float open_and_read_inline(benchmark::State& state, const GeneratedFile& generated_file,
                           segy::FileAccess access) {
  const auto file = open_or_skip(state, generated_file.path(), access);
  if (!file) return 0;
  const auto& layout = generated_file.layout();
  const auto inline_no = static_cast<std::int32_t>(layout.inlines / 2 + 1);
  segy::ReadWindow window = file->read_window();
  std::vector<float> samples;
  float sum = 0;
  for (std::size_t crossline = 1; crossline <= layout.crosslines; ++crossline) {
    const segy::Trace* trace =
        file->trace_by_lines(static_cast<std::int32_t>(crossline), inline_no);
    if (trace == nullptr) {
      state.SkipWithError("a trace of the inline is missing");
      return 0;
    }
    if (auto read = file->trace_data(*trace, window, samples); !read) {
      state.SkipWithError(read.error().message().c_str());
      return 0;
    }
    sum += samples.back();
  }
  return sum;
}

void BM_OpenAndReadOneInline(benchmark::State& state) {
  const auto access = static_cast<segy::FileAccess>(state.range(0));
  const GeneratedFile& file = generated(FileKind::LongIbm);
  Timings timings;
  for (auto _ : state) {
    timings.time("ours", [&] { return open_and_read_inline(state, file, access); });
    const std::size_t middle = file.layout().inlines / 2;
    timings.time("segyio", [&] { return SegyioFile(file.path(), false).read_inline(middle); });
    timings.time("segyio_mmap", [&] { return SegyioFile(file.path(), true).read_inline(middle); });
  }
  timings.report(state, "ours");
}
BENCHMARK(BM_OpenAndReadOneInline)
    ->ArgName("pread")
    ->Arg(static_cast<int>(segy::FileAccess::MapOrRead))
    ->Arg(static_cast<int>(segy::FileAccess::Read))
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// The line numbers of the generated cube, which has traces at its extremes.
kel_parsers::segy::LineRanges line_ranges(const segy::SegyFile& file) {
  const auto inlines = file.inline_extremes();
  const auto xlines = file.crossline_extremes();
  return {file.traces()[inlines->first].inline_no, file.traces()[inlines->second].inline_no,
          file.traces()[xlines->first].crossline_no, file.traces()[xlines->second].crossline_no};
}

// The voxet's grid placement of an opened file, as the import makes it: the corner vectors
// checked against every trace, each judged by its coordinates' precision, and the grid that holds
// the most traces within it. It works from the file's trace index, which opening reads once: the
// bytes it reads (none, for no pass over the file is made) and its time against the opening's.
void BM_GridPlacement(benchmark::State& state) {
  const auto kind = static_cast<FileKind>(state.range(0));
  const auto& path = generated(kind).path();
  state.SetLabel(file_label(kind));
  double open_seconds = 0;
  double placement_seconds = 0;
  double bytes_read = 0;
  for (auto _ : state) {
    const auto opening = Clock::now();
    const auto file = open_or_skip(state, path, segy::FileAccess::Read);
    if (!file) return;
    open_seconds += seconds_since(opening);
    // Reading the count reads /proc/self/io, which counts too.
    const std::int64_t probe = bytes_read_so_far();
    const std::int64_t read_before = bytes_read_so_far();
    const std::int64_t probe_bytes = read_before - probe;
    const auto placing = Clock::now();
    const auto placement =
        kel_parsers::segy::get_o_u_v_for_geometry(*file, file->settings(), line_ranges(*file));
    placement_seconds += seconds_since(placing);
    bytes_read += static_cast<double>(bytes_read_so_far() - read_before - probe_bytes);
    if (!placement) state.SkipWithError(placement.error().text().c_str());
  }
  const auto iterations = static_cast<double>(state.iterations());
  state.counters["placement_s"] = placement_seconds / iterations;
  state.counters["open_s"] = open_seconds / iterations;
  state.counters["placement_vs_open"] = placement_seconds / open_seconds;
  state.counters["bytes_read_while_placing"] = bytes_read / iterations;
  state.counters["traces"] = static_cast<double>(generated(kind).layout().traces());
}
BENCHMARK(BM_GridPlacement)
    ->ArgName("file")
    ->Arg(static_cast<int>(FileKind::ShortIbm))
    ->Arg(static_cast<int>(FileKind::DamagedShortIbm))
    ->Arg(static_cast<int>(FileKind::FourMillionIbm))
    ->Arg(static_cast<int>(FileKind::DamagedFourMillionIbm))
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// Every value of the cube in the voxet's order, as the voxet import reads them: opening, the
// trace table and the layers read band by band.
std::uint64_t read_voxet_values(benchmark::State& state, const std::filesystem::path& path) {
  const auto file = open_or_skip(state, path, segy::FileAccess::Read);
  if (!file) return 0;
  const kel_parsers::segy::TraceTable table(*file, line_ranges(*file));
  kel_parsers::segy::VoxetLayers layers(*file, table, file->bin_header().no_samples, 1,
                                        std::nullopt);
  // Every value's bits summed as integers: touches each value as a consumer does, without a
  // chain of float additions that would measure the adder rather than the reading.
  std::uint64_t checksum = 0;
  for (std::size_t k = 0; k < layers.layer_count(); ++k) {
    layers.load_band_of(k);
    const auto layer = layers.layer(k);
    if (layer.readable() < table.position_count()) {
      state.SkipWithError(layers.failure().text().c_str());
      return 0;
    }
    for (std::uint64_t position = 0; position < layer.readable();) {
      const auto run = layer.run_from(position);
      for (const float value : run) checksum += std::bit_cast<std::uint32_t>(value);
      position += std::max<std::size_t>(run.size(), 1);
    }
  }
  return checksum;
}

// The whole voxet import, from the path on, into a collection that counts its values, with the
// band limit the memory available gives or one set by hand: the number of values.
std::uint64_t import_counted(benchmark::State& state, const std::filesystem::path& path,
                             std::optional<std::size_t> band_bytes = std::nullopt) {
  bench_support::CountingCollection collection;
  const kel_parsers::CollectionOpener open = [&](const kel_geometry::GeometryDescription&,
                                                 std::vector<kel_geometry::GeometryProperty>)
      -> std::expected<kel_geometry::GeometryCollection*, kel_geometry::ErrorReport> {
    return &collection;
  };
  const auto folder = path.parent_path();
  const auto name = path.filename().string();
  const auto imported =
      band_bytes ? kel_parsers::segy::import_segy_voxet_with_band_limit(folder, name, std::nullopt,
                                                                        open, *band_bytes)
                 : kel_parsers::segy::import_segy_voxet(folder, name, std::nullopt, open);
  if (!imported) state.SkipWithError(imported.error().text().c_str());
  return collection.values;
}

// The whole voxet import into the upload collection, its channel drained by a thread that hands
// every message back as the create call does: the client's side of an upload without the
// network. The number of messages sent.
std::uint64_t import_into_upload(benchmark::State& state, const std::filesystem::path& path) {
  namespace sending = kel_network::sending_geometry;
  auto channel = sending::make_upload_channel();
  std::optional<sending::UploadSink> sink(std::move(channel.sink));
  std::uint64_t messages = 0;
  std::thread drain([&] {
    while (auto message = channel.receiver.receive()) {
      ++messages;
      channel.recycler->give_back(std::move(*message));
    }
  });
  std::optional<sending::UploadCollection> collection;
  const kel_parsers::CollectionOpener open =
      [&](const kel_geometry::GeometryDescription& description,
          std::vector<kel_geometry::GeometryProperty> properties)
      -> std::expected<kel_geometry::GeometryCollection*, kel_geometry::ErrorReport> {
    std::vector<sending::UploadProperty> uploaded;
    for (auto& property : properties) uploaded.push_back({std::move(property), 200});
    sending::UploadOptions options;
    options.name = description.description_name;
    auto opened = sending::UploadCollection::new_with_existing_sink(
        options, std::move(*sink), std::move(uploaded),
        {description.description_name, description.description_origin, {}, false}, std::nullopt);
    if (!opened) return std::unexpected(std::move(opened.error()));
    return &collection.emplace(std::move(*opened));
  };
  auto imported = kel_parsers::segy::import_segy_voxet(path.parent_path(), path.filename().string(),
                                                       std::nullopt, open);
  if (imported && collection) imported = sending::finish_collection(std::move(*collection));
  if (!imported) state.SkipWithError(imported.error().text().c_str());
  collection.reset();
  sink.reset();
  drain.join();
  return messages;
}

// The voxet import's reading of the cube against reading every sample of the file, both from
// opening on; the whole import into a collection that counts its values, which adds what
// handing the values over costs; and the whole import into the upload collection.
void BM_VoxetReading(benchmark::State& state) {
  const auto kind = static_cast<FileKind>(state.range(0));
  const auto& path = generated(kind).path();
  state.SetLabel(file_label(kind));
  Timings timings;
  std::uint64_t values = 0;
  for (auto _ : state) {
    timings.time("ours", [&] { return read_voxet_values(state, path); });
    timings.time("every_sample", [&] {
      const auto file = open_or_skip(state, path, segy::FileAccess::Read);
      return file ? read_every_sample(state, *file) : 0.0f;
    });
    timings.time("import_counted", [&] {
      values = import_counted(state, path);
      return values;
    });
    timings.time("import_uploaded", [&] { return import_into_upload(state, path); });
  }
  timings.report(state, "ours");
  state.counters["values"] = static_cast<double>(values);
}
BENCHMARK(BM_VoxetReading)
    ->ArgName("file")
    ->Arg(static_cast<int>(FileKind::LongIbm))
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

// The voxet import as a user runs it, in one process from the path on: opening, which reads every
// trace header (a first pass over the file), then every sample; against a plain read of the same
// file. The read-phase figures above start from an opened file and leave the first pass out.
void BM_WholeImport(benchmark::State& state) {
  const auto kind = static_cast<FileKind>(state.range(0));
  const auto& path = generated(kind).path();
  state.SetLabel(file_label(kind));
  bench_support::AlternatingTiming timing;
  std::uint64_t values = 0;
  for (auto _ : state) {
    timing.round([&] { values = import_counted(state, path); },
                 [&] { sequential_read_seconds(path); });
  }
  const auto iterations = static_cast<double>(state.iterations());
  state.counters["import_vs_plain_read"] = timing.first_seconds() / timing.second_seconds();
  state.counters["import_s"] = timing.first_seconds() / iterations;
  state.counters["plain_read_s"] = timing.second_seconds() / iterations;
  state.counters["values"] = static_cast<double>(values);
}
BENCHMARK(BM_WholeImport)
    ->ArgName("file")
    ->Arg(static_cast<int>(FileKind::LongIbm))
    ->Arg(static_cast<int>(FileKind::LongIeee))
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// What the voxet import holds before it reads any layer: the opened file's index, the trace table
// and the layers' own tables, as the heap grows by them.
std::size_t held_before_reading(benchmark::State& state, const std::filesystem::path& path) {
  const std::size_t before = heap_in_use();
  const auto file = open_or_skip(state, path, segy::FileAccess::Read);
  if (!file) return 0;
  const kel_parsers::segy::TraceTable table(*file, line_ranges(*file));
  const kel_parsers::segy::VoxetLayers layers(*file, table, file->bin_header().no_samples, 1,
                                              std::nullopt);
  return heap_in_use() - before;
}

// The whole voxet import, opening included: the bytes it reads (the SEG-Y file and any temporary
// file) over the file's size, and its peak memory against its band limit plus what it holds
// before reading any layer. Band 0 is the import's own limit, which the memory available sets; 20
// a twentieth of the file, which has a cube twenty times larger read in as many passes as a limit
// of a twentieth of its size gives it.
void BM_VoxetImportReads(benchmark::State& state) {
  const auto kind = static_cast<FileKind>(state.range(0));
  const auto& path = generated(kind).path();
  const auto file_size = static_cast<double>(std::filesystem::file_size(path));
  const std::optional<std::size_t> set_by_hand =
      state.range(1) == 0 ? std::nullopt
                          : std::optional(static_cast<std::size_t>(file_size) /
                                          static_cast<std::size_t>(state.range(1)));
  const std::size_t band_bytes = set_by_hand.value_or(default_band_bytes(generated(kind)));
  // A cube within the limit holds its values and no more.
  const auto& layout = generated(kind).layout();
  const std::size_t band_held =
      std::min(band_bytes, layout.traces() * layout.samples * sizeof(float));
  state.SetLabel(file_label(kind));
  const std::size_t held = held_before_reading(state, path);
  double reads = 0;
  double seconds = 0;
  double peak_kb = 0;
  for (auto _ : state) {
    ::malloc_trim(0);
    const bool peak_measured = restart_rss_peak();
    const std::int64_t resident_before = proc_field("/proc/self/status", "VmRSS");
    const std::int64_t read_before = bytes_read_so_far();
    const auto start = Clock::now();
    benchmark::DoNotOptimize(import_counted(state, path, set_by_hand));
    seconds += seconds_since(start);
    reads += static_cast<double>(bytes_read_so_far() - read_before);
    if (peak_measured) {
      peak_kb = std::max(
          peak_kb, static_cast<double>(proc_field("/proc/self/status", "VmHWM") - resident_before));
    }
  }
  const auto iterations = static_cast<double>(state.iterations());
  const double mib = 1024.0 * 1024.0;
  state.counters["reads_per_file_size"] = reads / iterations / file_size;
  state.counters["import_s"] = seconds / iterations;
  state.counters["band_limit_MiB"] = static_cast<double>(band_bytes) / mib;
  state.counters["held_before_reading_MiB"] = static_cast<double>(held) / mib;
  state.counters["peak_MiB"] = peak_kb / 1024.0;
  state.counters["peak_beyond_limit_and_held_MiB"] =
      peak_kb / 1024.0 - static_cast<double>(band_held + held) / mib;
}
BENCHMARK(BM_VoxetImportReads)
    ->ArgNames({"file", "band_of_file"})
    ->ArgsProduct({{static_cast<int>(FileKind::LongIbm)}, {0, 20}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// One whole import of a cube: its time, and the bytes it read and wrote against the file's size.
struct ImportFigures {
  double seconds = 0;
  double reads_per_file_size = 0;
  double writes_per_file_size = 0;
};

ImportFigures measured_import(benchmark::State& state, const std::filesystem::path& path,
                              std::optional<std::size_t> band_bytes) {
  const auto file_size = static_cast<double>(std::filesystem::file_size(path));
  const std::int64_t read_before = bytes_read_so_far();
  const std::int64_t written_before = bytes_written_so_far();
  const auto start = Clock::now();
  benchmark::DoNotOptimize(import_counted(state, path, band_bytes));
  return {seconds_since(start), static_cast<double>(bytes_read_so_far() - read_before) / file_size,
          static_cast<double>(bytes_written_so_far() - written_before) / file_size};
}

double gigabytes(const std::filesystem::path& path) {
  return static_cast<double>(std::filesystem::file_size(path)) / 1e9;
}

// The whole voxet import of cubes of 0.5, 1 and 2 GB, each in the page cache, with a band limit
// set by hand (in MiB) or, with 0, the default: its time per GB for each, the largest over the
// smallest, the most it read for a file's size and what it wrote to the temporary file. Each
// size's time is its fastest import: the one that other work on the machine disturbed least.
void BM_VoxetImportPerGB(benchmark::State& state) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  const std::optional<std::size_t> set_by_hand =
      state.range(0) == 0 ? std::nullopt
                          : std::optional(static_cast<std::size_t>(state.range(0)) * kMiB);
  constexpr std::array kKinds = {FileKind::QuarterIbm, FileKind::HalfIbm, FileKind::LongIbm};
  constexpr std::array kNames = {"0.5GB", "1GB", "2GB"};
  for (const FileKind kind : kKinds) sequential_read_seconds(generated(kind).path());
  std::array<double, kKinds.size()> seconds;
  seconds.fill(std::numeric_limits<double>::infinity());
  std::array<double, kKinds.size()> writes{};
  double most_read = 0;
  bool forward = true;
  for (auto _ : state) {
    // Each size in turn goes first, so none always finds the caches as another left them.
    for (std::size_t n = 0; n < kKinds.size(); ++n) {
      const std::size_t i = forward ? n : kKinds.size() - 1 - n;
      const auto figures = measured_import(state, generated(kKinds[i]).path(), set_by_hand);
      seconds[i] = std::min(seconds[i], figures.seconds);
      writes[i] = figures.writes_per_file_size;
      most_read = std::max(most_read, figures.reads_per_file_size);
    }
    forward = !forward;
  }
  std::array<double, kKinds.size()> per_gb{};
  for (std::size_t i = 0; i < kKinds.size(); ++i) {
    per_gb[i] = seconds[i] / gigabytes(generated(kKinds[i]).path());
    state.counters[std::string("s_per_GB_") + kNames[i]] = per_gb[i];
    state.counters[std::string("temporary_file_per_file_size_") + kNames[i]] = writes[i];
  }
  state.counters["largest_vs_smallest_per_GB"] = per_gb.back() / per_gb.front();
  state.counters["reads_per_file_size_max"] = most_read;
  state.counters["band_limit_MiB"] =
      static_cast<double>(set_by_hand.value_or(default_band_bytes(generated(kKinds.back())))) /
      kMiB;
}
BENCHMARK(BM_VoxetImportPerGB)
    ->ArgName("band_MiB")
    ->Arg(2)
    ->Arg(0)
    ->UseRealTime()
    ->Unit(benchmark::kSecond)
    ->Iterations(5);

// The 2.1 GB cube with the default band limit against the same import with the limit raised by
// hand to twice the cube, in turn; and with the limit set by hand to 512 MiB, which sends it
// through the temporary file. What each wrote to the temporary file, for the file's size.
void BM_VoxetImportMemory(benchmark::State& state) {
  const auto& file = generated(FileKind::LongIbm);
  const auto& layout = file.layout();
  const std::size_t raised = 2 * layout.traces() * layout.samples * sizeof(float);
  constexpr std::size_t kLimited = std::size_t{512} << 20;
  sequential_read_seconds(file.path());
  bench_support::AlternatingTiming timing;
  ImportFigures by_default;
  ImportFigures limited;
  double limited_seconds = 0;
  for (auto _ : state) {
    timing.round([&] { by_default = measured_import(state, file.path(), std::nullopt); },
                 [&] { measured_import(state, file.path(), raised); });
    limited = measured_import(state, file.path(), kLimited);
    limited_seconds += limited.seconds;
  }
  const auto iterations = static_cast<double>(state.iterations());
  state.counters["default_vs_raised"] = timing.first_seconds() / timing.second_seconds();
  state.counters["default_s"] = timing.first_seconds() / iterations;
  state.counters["raised_s"] = timing.second_seconds() / iterations;
  state.counters["default_temporary_file_per_file_size"] = by_default.writes_per_file_size;
  state.counters["default_reads_per_file_size"] = by_default.reads_per_file_size;
  state.counters["default_band_limit_MiB"] =
      static_cast<double>(default_band_bytes(file)) / (1 << 20);
  state.counters["limited_512MiB_s"] = limited_seconds / iterations;
  state.counters["limited_temporary_file_per_file_size"] = limited.writes_per_file_size;
  state.counters["limited_reads_per_file_size"] = limited.reads_per_file_size;
}
BENCHMARK(BM_VoxetImportMemory)->UseRealTime()->Unit(benchmark::kSecond)->Iterations(2);

// The sizes KQ_SEGY_BENCH_SIZES_GB lists, "0.5,1,2.1,4.2,8.5" say; without it the three the other
// benchmarks use. Each cube needs its size on the disk, and one through the temporary file as much
// again, so the larger sizes are for a machine with the disk to spare.
std::vector<double> bench_sizes_gb() {
  const char* listed = std::getenv("KQ_SEGY_BENCH_SIZES_GB");
  const std::string text = listed != nullptr && *listed != '\0' ? listed : "0.5,1,2.1";
  std::vector<double> sizes;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = std::min(text.find(',', start), text.size());
    sizes.push_back(std::stod(text.substr(start, end - start)));
    start = end + 1;
  }
  return sizes;
}

// KQ_SEGY_BENCH_ROUNDS, 2 without it: each round imports every size eight times.
int bench_rounds() {
  const char* rounds = std::getenv("KQ_SEGY_BENCH_ROUNDS");
  return rounds != nullptr && std::atoi(rounds) > 0 ? std::atoi(rounds) : 2;
}

// A cube of about `gigabytes`: 1,000 crosslines of 1,000 IBM samples, 4.24 MB an inline.
Layout cube_of(double gigabytes) {
  constexpr double kInlineBytes = 1000.0 * (240 + 4 * 1000);
  const auto inlines =
      static_cast<std::size_t>(std::max(1.0, std::round(gigabytes * 1e9 / kInlineBytes)));
  return {inlines, 1000, 1000, Samples::Ibm};
}

// What one import cost: its time, the processor time it took in the program and in the kernel,
// the bytes it had the disk read, the bytes it wrote (the temporary file) and its page faults.
struct ImportCost {
  double seconds = 0;
  double user_seconds = 0;
  double system_seconds = 0;
  double disk_reads = 0;
  double written = 0;
  double page_faults = 0;

  ImportCost& operator+=(const ImportCost& other) {
    seconds += other.seconds;
    user_seconds += other.user_seconds;
    system_seconds += other.system_seconds;
    disk_reads += other.disk_reads;
    written += other.written;
    page_faults += other.page_faults;
    return *this;
  }
};

double timeval_seconds(const timeval& value) {
  return static_cast<double>(value.tv_sec) + static_cast<double>(value.tv_usec) / 1e6;
}

ImportCost import_cost(benchmark::State& state, const std::filesystem::path& path,
                       std::optional<std::size_t> band_bytes) {
  rusage before{};
  ::getrusage(RUSAGE_SELF, &before);
  const std::int64_t disk_before = proc_field("/proc/self/io", "read_bytes");
  const std::int64_t written_before = bytes_written_so_far();
  const auto start = Clock::now();
  benchmark::DoNotOptimize(import_counted(state, path, band_bytes));
  ImportCost cost;
  cost.seconds = seconds_since(start);
  rusage after{};
  ::getrusage(RUSAGE_SELF, &after);
  cost.user_seconds = timeval_seconds(after.ru_utime) - timeval_seconds(before.ru_utime);
  cost.system_seconds = timeval_seconds(after.ru_stime) - timeval_seconds(before.ru_stime);
  cost.disk_reads = static_cast<double>(proc_field("/proc/self/io", "read_bytes") - disk_before);
  cost.written = static_cast<double>(bytes_written_so_far() - written_before);
  cost.page_faults = static_cast<double>(after.ru_minflt - before.ru_minflt) +
                     static_cast<double>(after.ru_majflt - before.ru_majflt);
  return cost;
}

// Cold: the file dropped from the page cache before the import, which then reads it from the
// disk, as the first import of a file just copied off a drive does. Warm: read through just
// before it, as far as the memory holds it.
enum class Cache { Cold, Warm };

void prepare(const std::filesystem::path& path, Cache cache) {
  // Read through either way: on a virtual machine the host's own cache holds the file's blocks
  // once read, so that a cold import would read from the host's disk only when it came first
  // after a while, and the pair would measure which side came first.
  sequential_read_seconds(path);
  if (cache == Cache::Warm) return;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  // Only written pages can be dropped: the generated file's last ones may still be dirty.
  ::fdatasync(fd);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(fd);
}

// One line of BM_DefaultBandAgainstSpill's table, over `rounds` imports of each side.
void print_row(double file_bytes, Cache cache, double band_mib, const ImportCost& by_default,
               const ImportCost& spilled, double rounds) {
  const auto per_import = [&](double total) { return total / rounds; };
  const auto per_file = [&](double total) { return total / rounds / file_bytes; };
  std::fprintf(stderr,
               "%6.2f %5s %8.0f | %7.2f %7.2f %5.2f | %5.2f %5.2f | %5.2f %5.2f | %5.1f %5.1f | "
               "%5.1f %5.1f | %7.0f %7.0f\n",
               file_bytes / 1e9, cache == Cache::Cold ? "cold" : "warm", band_mib,
               per_import(by_default.seconds), per_import(spilled.seconds),
               by_default.seconds / spilled.seconds, per_file(by_default.disk_reads),
               per_file(spilled.disk_reads), per_file(by_default.written),
               per_file(spilled.written), per_import(by_default.user_seconds),
               per_import(spilled.user_seconds), per_import(by_default.system_seconds),
               per_import(spilled.system_seconds), per_import(by_default.page_faults),
               per_import(spilled.page_faults));
}

// The whole voxet import of each size's cube with the default band limit and with a limit of 512
// MiB set by hand, which sends a larger cube through the temporary file, one after the other for
// each size and cache state; from round to round the side that goes first and the order of the
// sizes change. A table on stderr gives for every size and cache state the band limit the default
// takes there (the cube's size where it is held whole), and for each side (default | 512 MiB): its
// time, the default's over the other's, the bytes read from the disk and written to the
// temporary file for the file's size, processor time in the program and in the kernel, and page
// faults. Counters: the default over the 512 MiB limit at the size where it fares worst, and the
// default's time per GB at the largest size over that at the smallest, cold and warm.
void BM_DefaultBandAgainstSpill(benchmark::State& state) {
  constexpr std::size_t kSpillBand = std::size_t{512} << 20;
  const std::vector<double> sizes = bench_sizes_gb();
  std::vector<std::unique_ptr<GeneratedFile>> cubes;
  for (const double size : sizes) cubes.push_back(std::make_unique<GeneratedFile>(cube_of(size)));
  const auto import_side = [&](const std::filesystem::path& path, bool by_default) {
    return import_cost(state, path, by_default ? std::nullopt : std::optional(kSpillBand));
  };
  // The first import of a run takes memory the system has not handed out for a while, which on
  // a virtual machine that gives its free memory back to the host costs seconds a GB in
  // whichever side comes first: an uncounted pair at the largest size goes before the others.
  for (const bool by_default : {true, false}) {
    prepare(cubes.back()->path(), Cache::Cold);
    import_side(cubes.back()->path(), by_default);
  }
  // [size][cache][default, 512 MiB]
  std::vector<std::array<std::array<ImportCost, 2>, 2>> costs(cubes.size());
  bool default_first = true;
  bool forward = true;
  for (auto _ : state) {
    for (std::size_t n = 0; n < cubes.size(); ++n) {
      const std::size_t i = forward ? n : cubes.size() - 1 - n;
      for (const Cache cache : {Cache::Cold, Cache::Warm}) {
        for (const bool by_default : {default_first, !default_first}) {
          prepare(cubes[i]->path(), cache);
          costs[i][static_cast<int>(cache)][by_default ? 0 : 1] +=
              import_side(cubes[i]->path(), by_default);
        }
      }
    }
    default_first = !default_first;
    forward = !forward;
  }
  const auto rounds = static_cast<double>(state.iterations());
  std::fprintf(stderr, "%6s %5s %8s | %7s %7s %5s | %11s | %11s | %11s | %11s | %15s\n", "GB",
               "cache", "band_MiB", "seconds", "", "ratio", "disk/file", "temp/file", "user s",
               "sys s", "page faults");
  std::array<double, 2> worst{};
  std::array<double, 2> smallest_per_gb{};
  std::array<double, 2> largest_per_gb{};
  for (std::size_t i = 0; i < cubes.size(); ++i) {
    const auto file_bytes = static_cast<double>(std::filesystem::file_size(cubes[i]->path()));
    const double band_mib = static_cast<double>(default_band_bytes(*cubes[i])) / (1 << 20);
    for (const Cache cache : {Cache::Cold, Cache::Warm}) {
      const auto c = static_cast<std::size_t>(cache);
      const auto& [by_default, spilled] = costs[i][c];
      print_row(file_bytes, cache, band_mib, by_default, spilled, rounds);
      worst[c] = std::max(worst[c], by_default.seconds / spilled.seconds);
      const double per_gb = by_default.seconds / rounds / (file_bytes / 1e9);
      if (i == 0) smallest_per_gb[c] = per_gb;
      largest_per_gb[c] = per_gb;
    }
  }
  state.counters["cold_default_vs_512MiB_worst"] = worst[0];
  state.counters["warm_default_vs_512MiB_worst"] = worst[1];
  state.counters["cold_per_GB_largest_vs_smallest"] = largest_per_gb[0] / smallest_per_gb[0];
  state.counters["warm_per_GB_largest_vs_smallest"] = largest_per_gb[1] / smallest_per_gb[1];
}
BENCHMARK(BM_DefaultBandAgainstSpill)
    ->UseRealTime()
    ->Unit(benchmark::kSecond)
    ->Iterations(bench_rounds());

}  // namespace
