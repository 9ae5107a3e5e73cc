// Parse throughput of a 100 MB TSurf in MB/s, against reading the same file into memory; and how
// the import's time per MB grows with the length of one long record.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <fstream>
#include <string>

#include "../buffered_read.hpp"
#include "kel_geometry/subdivided_geometry.hpp"
#include "kel_parsers/gocad/import.hpp"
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

// A GOCAD object with one record of about `megabytes` MB where a long one may stand: a comment
// line in the header, or a FACE_SET block after a tetrahedron, then the object's END.
std::string long_record_object(bool in_header, std::size_t megabytes) {
  const std::size_t bytes = megabytes << 20;
  std::string text;
  text.reserve(bytes + 256);
  if (in_header) {
    text = "GOCAD VSet 1\nHEADER {\nname: long\n}\n# ";
    text.append(bytes, 'x');
    text += "\nVRTX 1 0 0 0\nEND\n";
    return text;
  }
  text =
      "GOCAD TSolid 1\nHEADER {\nname: long\n}\nTVOLUME\nVRTX 1 0 0 0\nVRTX 2 1 0 0\n"
      "VRTX 3 0 1 0\nVRTX 4 0 0 1\nTETRA 1 2 3 4\nFACE_SET faults 1\n";
  while (text.size() < bytes) text += "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n";
  text += "END\n";
  return text;
}

// Milliseconds per MB of importing `text` into memory.
std::expected<double, std::string> import_ms_per_mb(const std::string& text) {
  const auto folder = std::filesystem::temp_directory_path() /
                      ("kel_gocad_bench_long_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const auto path = folder / "long.gocad";
  std::ofstream(path, std::ios::binary) << text;
  const auto start = std::chrono::steady_clock::now();
  auto imported = gocad::parse_file(folder, "long.gocad", std::nullopt, InMemoryTarget{}).get();
  const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  if (!imported) return std::unexpected(imported.error().text());
  return took.count() / (static_cast<double>(text.size()) / (1 << 20));
}

// Time per MB at two sizes of one long record, and their ratio: near 1 when reading scales
// linearly with the record's length, near the ratio of the sizes (4) when each read of more text
// parses the record again from its start.
void long_record_scaling(benchmark::State& state) {
  const bool in_header = state.range(0) == 1;
  constexpr std::size_t small_mb = 16;
  constexpr std::size_t large_mb = 64;
  const std::string small = long_record_object(in_header, small_mb);
  const std::string large = long_record_object(in_header, large_mb);
  double small_ms = 0.0;
  double large_ms = 0.0;
  for (auto _ : state) {
    const auto small_per_mb = import_ms_per_mb(small);
    const auto large_per_mb = import_ms_per_mb(large);
    if (!small_per_mb || !large_per_mb) {
      state.SkipWithError(small_per_mb ? large_per_mb.error().c_str()
                                       : small_per_mb.error().c_str());
      return;
    }
    small_ms += *small_per_mb;
    large_ms += *large_per_mb;
  }
  const auto runs = static_cast<double>(state.iterations());
  state.counters["ms_per_MB_16MB"] = small_ms / runs;
  state.counters["ms_per_MB_64MB"] = large_ms / runs;
  state.counters["growth_64_over_16"] = large_ms / small_ms;
}

}  // namespace

BENCHMARK(read_file_into_memory)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(parse_records)->Unit(benchmark::kMillisecond)->Iterations(3);
// 1: a long header record, 0: a long record after the geometry.
BENCHMARK(long_record_scaling)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);
