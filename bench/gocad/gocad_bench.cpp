// Parse throughput of a 100 MB TSurf in MB/s, against reading the same file into memory.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "../buffered_read.hpp"
#include "kel_parsers/gocad/record_stream.hpp"
#include "kel_parsers/lib/buffered_file.hpp"

namespace {

using namespace kel_parsers;

constexpr std::size_t target_bytes = std::size_t{100} << 20;
constexpr std::size_t chunk_bytes = std::size_t{1} << 20;

// A TSurf of a regular triangulated grid with two properties per vertex, written once and
// removed at exit. The file owns its path, so the path is still there when the removal runs.
class SurfaceFile {
 public:
  SurfaceFile()
      : path_(std::filesystem::temp_directory_path() /
              ("kel_gocad_bench_" + std::to_string(::getpid()) + ".ts")) {
    std::ofstream out(path_, std::ios::binary);
    out << "GOCAD TSurf 1\nHEADER {\nname: bench\n*solid*color: 1 0.5 0 1\n}\n"
           "PROPERTIES porosity facies\nESIZES 1 1\nNO_DATA_VALUES -99999 -99999\nTFACE\n";
    std::size_t written = 0;
    std::string line;
    for (std::int64_t id = 1; written < target_bytes; ++id) {
      line = "PVRTX " + std::to_string(id) + " " + std::to_string(612345.125 + id * 0.25) + " " +
             std::to_string(5734567.5 - id * 0.125) + " " + std::to_string(-1234.0625 - id % 97) +
             " 0." + std::to_string(id % 1000) + " " + std::to_string(id % 7) + "\n";
      if (id > 2) {
        line += "TRGL " + std::to_string(id - 2) + " " + std::to_string(id - 1) + " " +
                std::to_string(id) + "\n";
      }
      out << line;
      written += line.size();
    }
    out << "END\n";
  }
  ~SurfaceFile() {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  SurfaceFile(const SurfaceFile&) = delete;
  SurfaceFile& operator=(const SurfaceFile&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

const std::filesystem::path& surface_file() {
  static const SurfaceFile file;
  return file.path();
}

void read_file_into_memory(benchmark::State& state) {
  const auto& path = surface_file();
  std::string buffer(chunk_bytes, '\0');
  std::size_t total = 0;
  for (auto _ : state) {
    const auto memory = bench_support::read_through_buffered_file(path, buffer);
    if (!memory) {
      state.SkipWithError(memory.error().c_str());
      return;
    }
    total += memory->size();
    benchmark::DoNotOptimize(memory->data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(total));
}

void parse_records(benchmark::State& state) {
  const auto& path = surface_file();
  std::string buffer(chunk_bytes, '\0');
  std::size_t total = 0;
  std::size_t records = 0;
  for (auto _ : state) {
    auto file = open_buffered_file(path.parent_path(), path.filename().string());
    if (!file) {
      state.SkipWithError(file.error().text().c_str());
      return;
    }
    gocad::RecordStream stream;
    bool first = true;
    const auto drain = [&] {
      while (true) {
        auto batch = stream.next_batch(false);
        if (!batch) {
          state.SkipWithError(batch.error().text().c_str());
          return false;
        }
        records += batch->records.size();
        if (batch->end != gocad::BatchEnd::record) return true;
      }
    };
    while (true) {
      auto got = file->read(std::as_writable_bytes(std::span(buffer)));
      if (!got || *got == 0) break;
      total += *got;
      std::string_view chunk(buffer.data(), *got);
      // The type line opens the object; the import reads it before the records.
      if (first && chunk.starts_with("GOCAD")) chunk.remove_prefix(chunk.find('\n') + 1);
      first = false;
      if (!stream.append(chunk) || !drain()) break;
    }
    stream.finish();
    drain();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(total));
  state.counters["records"] =
      benchmark::Counter(static_cast<double>(records), benchmark::Counter::kAvgIterations);
}

}  // namespace

BENCHMARK(read_file_into_memory)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(parse_records)->Unit(benchmark::kMillisecond)->Iterations(3);
