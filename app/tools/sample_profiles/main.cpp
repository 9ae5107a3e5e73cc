// kel-sample-profiles: writes a folder of sample profile shapefiles for the demo.
//
//   kel-sample-profiles FOLDER [--profiles N] [--vertices N]
#include <fmt/format.h>

#include <charconv>
#include <string_view>

#include "sample_profiles.hpp"

namespace {

bool read_count(std::string_view text, std::size_t& count) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
  return error == std::errc{} && end == text.data() + text.size();
}

}  // namespace

int main(int argc, char** argv) {
  constexpr std::string_view usage =
      "usage: kel-sample-profiles FOLDER [--profiles N] [--vertices N]\n";
  if (argc < 2) {
    fmt::print(stderr, "{}", usage);
    return 2;
  }
  quenby::samples::SampleFolderOptions options;
  for (int i = 2; i < argc; i += 2) {
    const std::string_view option = argv[i];
    std::size_t* target = option == "--profiles"   ? &options.profiles
                          : option == "--vertices" ? &options.vertices_per_line
                                                   : nullptr;
    if (target == nullptr || i + 1 >= argc || !read_count(argv[i + 1], *target)) {
      fmt::print(stderr, "{}", usage);
      return 2;
    }
  }
  auto written = quenby::samples::write_sample_profiles(argv[1], options);
  if (!written) {
    fmt::print(stderr, "kel-sample-profiles: {}\n", written.error());
    return 1;
  }
  fmt::print("{} sample profiles in {}\n", written->size(), argv[1]);
  return 0;
}
