// SEG-Y reader throughput: indexing a million traces (traces per second, index memory, peak
// resident memory) and decoding every sample against a plain sequential read of the file.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <optional>
#include <stdexcept>
#include <vector>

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

constexpr std::size_t kTraces = 1'000'000;
constexpr std::size_t kSamples = 50;
constexpr std::size_t kInlineLength = 1000;

template <class T>
void put_big_endian(std::vector<char>& out, std::size_t offset, T value) {
  auto raw = std::bit_cast<std::array<char, sizeof(T)>>(value);
  if constexpr (std::endian::native == std::endian::little) std::reverse(raw.begin(), raw.end());
  std::memcpy(out.data() + offset, raw.data(), raw.size());
}

// A big-endian fixed-length file of IBM floats on a 1000 × 1000 grid, written once per run.
class GeneratedFile {
 public:
  GeneratedFile() {
    path_ = std::filesystem::temp_directory_path() /
            ("segy_bench_" + std::to_string(::getpid()) + ".sgy");
    std::ofstream file(path_, std::ios::binary);
    std::vector<char> headers(3600, ' ');
    headers[0] = 'C';
    put_big_endian<std::uint16_t>(headers, 3216, 4000);
    put_big_endian<std::uint16_t>(headers, 3220, kSamples);
    put_big_endian<std::uint16_t>(headers, 3224, 1);
    std::memset(headers.data() + 3200 + 26, 0, 400 - 26);
    put_big_endian<std::uint32_t>(headers, 3296, 0x01020304u);
    put_big_endian<std::uint16_t>(headers, 3502, 1);
    file.write(headers.data(), static_cast<std::streamsize>(headers.size()));

    std::vector<char> trace(240 + 4 * kSamples, 0);
    for (std::size_t t = 0; t < kTraces; ++t) {
      std::memset(trace.data(), 0, 240);
      put_big_endian<std::int32_t>(trace, 180, static_cast<std::int32_t>(100000 + t));
      put_big_endian<std::int32_t>(trace, 184, static_cast<std::int32_t>(200000 + t));
      put_big_endian<std::int32_t>(trace, 188, static_cast<std::int32_t>(t / kInlineLength));
      put_big_endian<std::int32_t>(trace, 192, static_cast<std::int32_t>(t % kInlineLength));
      for (std::size_t k = 0; k < kSamples; ++k) {
        // IBM 1.0 .. 1.9: exponent 65, fraction 1/16 upward.
        put_big_endian<std::uint32_t>(trace, 240 + 4 * k,
                                      0x41100000u + static_cast<std::uint32_t>(k * 0x1000));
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

 private:
  std::filesystem::path path_;
};

const GeneratedFile& generated() {
  static const GeneratedFile file;
  return file;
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

std::optional<segy::SegyFile> open_or_skip(benchmark::State& state, segy::FileAccess access) {
  auto file = segy::SegyFile::open(generated().path(), {}, access);
  if (!file) {
    state.SkipWithError(file.error().message().c_str());
    return std::nullopt;
  }
  return std::move(*file);
}

// Plain sequential read of the whole file into a 1 MiB buffer: the baseline.
double sequential_read_seconds(const std::filesystem::path& path) {
  const auto start = std::chrono::steady_clock::now();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  std::vector<char> buffer(1 << 20);
  std::uint64_t checksum = 0;
  for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;) {
    checksum += static_cast<unsigned char>(buffer[static_cast<std::size_t>(n) - 1]);
  }
  ::close(fd);
  benchmark::DoNotOptimize(checksum);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_OpenAndIndex(benchmark::State& state) {
  const auto access = static_cast<segy::FileAccess>(state.range(0));
  std::size_t index_bytes = 0;
  std::size_t peak_bytes = 0;
  double open_seconds = 0;
  double baseline_seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const std::size_t before = heap_in_use();
    reset_heap_peak();
    auto file = open_or_skip(state, access);
    if (!file) return;
    index_bytes = heap_in_use() - before;
    peak_bytes = g_heap_peak.load() - before;
    benchmark::DoNotOptimize(file->trace_count());
    open_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    state.PauseTiming();
    file.reset();
    baseline_seconds += sequential_read_seconds(generated().path());
    state.ResumeTiming();
  }
  // Against the same baseline as the sample reads, so a loaded machine moves both alike.
  state.counters["time_vs_sequential_read"] = open_seconds / baseline_seconds;
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kTraces));
  state.counters["traces_per_s"] = benchmark::Counter(
      static_cast<double>(state.iterations() * kTraces), benchmark::Counter::kIsRate);
  state.counters["index_MiB"] = static_cast<double>(index_bytes) / (1024.0 * 1024.0);
  state.counters["bytes_per_trace"] = static_cast<double>(index_bytes) / kTraces;
  state.counters["open_peak_heap_MiB"] = static_cast<double>(peak_bytes) / (1024.0 * 1024.0);
  state.counters["peak_rss_MiB"] = peak_rss_mib();
}
BENCHMARK(BM_OpenAndIndex)
    ->ArgName("pread")
    ->Arg(static_cast<int>(segy::FileAccess::MapOrRead))
    ->Arg(static_cast<int>(segy::FileAccess::Read))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_ReadAllSamples(benchmark::State& state) {
  const auto access = static_cast<segy::FileAccess>(state.range(0));
  const auto opened = open_or_skip(state, access);
  if (!opened) return;
  const segy::SegyFile& file = *opened;
  double reader_seconds = 0;
  double baseline_seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    float sum = 0;
    segy::ReadWindow window = file.read_window();
    for (const segy::Trace& trace : file.traces()) {
      const auto samples = file.trace_data(trace, window);
      if (!samples) {
        state.SkipWithError(samples.error().message().c_str());
        return;
      }
      sum += samples->back();
    }
    benchmark::DoNotOptimize(sum);
    reader_seconds +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    state.PauseTiming();
    baseline_seconds += sequential_read_seconds(generated().path());
    state.ResumeTiming();
  }
  const auto bytes = static_cast<std::int64_t>(file.file_length());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * bytes);
  state.counters["samples_per_s"] = benchmark::Counter(
      static_cast<double>(state.iterations() * kTraces * kSamples), benchmark::Counter::kIsRate);
  state.counters["time_vs_sequential_read"] = reader_seconds / baseline_seconds;
}
BENCHMARK(BM_ReadAllSamples)
    ->ArgName("pread")
    ->Arg(static_cast<int>(segy::FileAccess::MapOrRead))
    ->Arg(static_cast<int>(segy::FileAccess::Read))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
