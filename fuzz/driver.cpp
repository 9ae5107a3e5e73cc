// Replays fuzz inputs without libFuzzer: every file named on the command line (or found
// in a named folder), then a fixed number of deterministic mutations of each, so a
// sanitizer build finds memory errors on the same inputs every run.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

constexpr int kMutationsPerSeed = 2000;

std::vector<std::uint8_t> read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void run(const std::vector<std::uint8_t>& input) {
  LLVMFuzzerTestOneInput(input.data(), input.size());
}

void mutate(std::vector<std::uint8_t>& input, std::mt19937& rng) {
  std::uniform_int_distribution<int> kind(0, 4);
  std::uniform_int_distribution<int> byte(0, 255);
  const auto pick = [&] { return std::uniform_int_distribution<std::size_t>(0, input.size())(rng); };
  switch (kind(rng)) {
    case 0:
      if (!input.empty()) input[pick() % input.size()] = static_cast<std::uint8_t>(byte(rng));
      break;
    case 1: input.insert(input.begin() + pick(), static_cast<std::uint8_t>(byte(rng))); break;
    case 2:
      if (!input.empty()) input.erase(input.begin() + pick() % input.size());
      break;
    case 3: input.resize(pick()); break;
    case 4: {
      // Repeat a slice: grows counts and lists, which readers must survive.
      if (input.empty()) break;
      const std::size_t from = pick() % input.size();
      const std::size_t length = std::min<std::size_t>(input.size() - from, 64);
      std::vector<std::uint8_t> slice(input.begin() + from, input.begin() + from + length);
      input.insert(input.begin() + pick(), slice.begin(), slice.end());
      break;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::vector<std::uint8_t>> seeds;
  for (int i = 1; i < argc; ++i) {
    const std::filesystem::path path(argv[i]);
    if (std::filesystem::is_directory(path)) {
      for (const auto& entry : std::filesystem::recursive_directory_iterator(path)) {
        if (entry.is_regular_file()) seeds.push_back(read_all(entry.path()));
      }
    } else {
      seeds.push_back(read_all(path));
    }
  }
  if (seeds.empty()) seeds.emplace_back();

  std::mt19937 rng(12345);
  for (const auto& seed : seeds) {
    run(seed);
    auto input = seed;
    for (int i = 0; i < kMutationsPerSeed; ++i) {
      mutate(input, rng);
      run(input);
      if (i % 50 == 49) input = seed;
    }
  }
  std::cout << seeds.size() << " seeds replayed with " << kMutationsPerSeed << " mutations each\n";
  return 0;
}
