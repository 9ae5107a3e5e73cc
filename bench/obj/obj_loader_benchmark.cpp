// Loads one generated OBJ surface of about 100 MB with tinyobjloader and with our loader in
// both float types, and reports each loader's MB/s and its ratio to tinyobjloader's.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <tiny_obj_loader.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "kel_parsers/obj/material_files.hpp"
#include "obj/loader.hpp"

namespace {

constexpr std::uint64_t kTargetBytes = 100ULL << 20;  // 100 MiB

void append_fixed(std::string& out, double value) {
  char text[64];
  const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6).ptr;
  out.append(text, end);
}

// A horizon-like surface in projected coordinates: a square grid of vertices, two triangles
// per cell, split into several objects with a material, as exported by modelling tools.
class GeneratedObj {
 public:
  GeneratedObj() {
    std::string pattern = (std::filesystem::temp_directory_path() / "obj-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    folder_ = pattern;
    path_ = folder_ / "horizon.obj";
    std::ofstream(folder_ / "horizon.mtl") << "newmtl sandstone\nKd 0.8 0.7 0.4\nd 1\n";
    write_surface();
    bytes_ = std::filesystem::file_size(path_);
  }
  GeneratedObj(const GeneratedObj&) = delete;
  GeneratedObj& operator=(const GeneratedObj&) = delete;
  ~GeneratedObj() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  const std::filesystem::path& folder() const { return folder_; }
  const std::filesystem::path& path() const { return path_; }
  std::uint64_t bytes() const { return bytes_; }

 private:
  void write_surface() {
    // About 90 bytes of text per grid vertex (one "v" line, two "f" lines).
    const auto side = static_cast<std::uint64_t>(std::sqrt(kTargetBytes / 90.0)) + 1;
    const std::uint64_t rows_per_object = side / 8 + 1;
    std::ofstream out(path_, std::ios::binary);
    std::string chunk = "# generated benchmark surface\nmtllib horizon.mtl\n";
    for (std::uint64_t row = 0; row < side; ++row) {
      for (std::uint64_t col = 0; col < side; ++col) {
        chunk += "v ";
        append_fixed(chunk, 452000.0 + 12.5 * static_cast<double>(col));
        chunk += ' ';
        append_fixed(chunk, 5612000.0 + 12.5 * static_cast<double>(row));
        chunk += ' ';
        append_fixed(chunk, -1200.0 + 40.0 * std::sin(0.01 * static_cast<double>(row * col)));
        chunk += '\n';
      }
      if (chunk.size() > (1U << 20)) {
        out << chunk;
        chunk.clear();
      }
    }
    for (std::uint64_t row = 0; row + 1 < side; ++row) {
      if (row % rows_per_object == 0) {
        chunk += "o block_" + std::to_string(row / rows_per_object) + "\nusemtl sandstone\n";
      }
      for (std::uint64_t col = 0; col + 1 < side; ++col) {
        const std::uint64_t a = row * side + col + 1;
        const std::uint64_t b = a + 1;
        const std::uint64_t c = a + side;
        const std::uint64_t d = c + 1;
        chunk += "f " + std::to_string(a) + ' ' + std::to_string(b) + ' ' + std::to_string(d) +
                 "\nf " + std::to_string(a) + ' ' + std::to_string(d) + ' ' + std::to_string(c) +
                 '\n';
      }
      if (chunk.size() > (1U << 20)) {
        out << chunk;
        chunk.clear();
      }
    }
    out << chunk;
  }

  std::filesystem::path folder_;
  std::filesystem::path path_;
  std::uint64_t bytes_ = 0;
};

const GeneratedObj& generated() {
  static const GeneratedObj file;
  return file;
}

// tinyobjloader's MB/s in this run; 0 until its benchmark has run.
double baseline_mb_per_second = 0.0;

// Times every iteration and reports MB/s, plus the ratio to tinyobjloader once it is known.
template <class Load>
double run_timed(benchmark::State& state, Load&& load) {
  const GeneratedObj& file = generated();
  double seconds = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    load(file);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  const double mb_per_second =
      static_cast<double>(file.bytes()) * static_cast<double>(state.iterations()) / seconds / 1e6;
  state.counters["MB/s"] = mb_per_second;
  state.counters["file_MB"] = static_cast<double>(file.bytes()) / 1e6;
  if (baseline_mb_per_second > 0.0) {
    state.counters["vs_tinyobjloader"] = mb_per_second / baseline_mb_per_second;
  }
  return mb_per_second;
}

void BM_Tinyobjloader(benchmark::State& state) {
  baseline_mb_per_second = run_timed(state, [&](const GeneratedObj& file) {
    tinyobj::ObjReaderConfig config;
    config.triangulate = true;
    config.mtl_search_path = file.folder().string();
    tinyobj::ObjReader reader;
    if (!reader.ParseFromFile(file.path().string(), config)) {
      state.SkipWithError(reader.Error().c_str());
    }
    benchmark::DoNotOptimize(reader.GetShapes().size());
  });
}

template <obj::ObjFloat F>
void BM_ObjLoader(benchmark::State& state) {
  run_timed(state, [&](const GeneratedObj& file) {
    auto source = obj::FileSource::open(file.path());
    if (!source) {
      state.SkipWithError("cannot open the generated file");
      return;
    }
    const auto result =
        obj::load_obj_models<F>(*source, obj::kTriangleMeshOptions,
                                kel_parsers::obj::folder_material_loader(file.folder()));
    if (!result) {
      state.SkipWithError(std::string(obj::display_text(result.error())).c_str());
      return;
    }
    benchmark::DoNotOptimize(result->models.size());
  });
}

// The baseline is registered first so the ratios of the later runs can refer to it.
BENCHMARK(BM_Tinyobjloader)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ObjLoader<double>)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ObjLoader<float>)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
