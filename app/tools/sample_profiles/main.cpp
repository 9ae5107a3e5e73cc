// kel-sample-profiles: writes a folder of sample profile shapefiles for the demo.
//
//   kel-sample-profiles FOLDER [--profiles N] [--vertices N]
#include <fmt/format.h>

#include <charconv>
#include <optional>
#include <string_view>

#include "sample_profiles.hpp"

namespace {

constexpr std::string_view kUsage =
    "usage: kel-sample-profiles FOLDER [--profiles N] [--vertices N]\n";

bool read_count(std::string_view text, std::size_t& count) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
  return error == std::errc{} && end == text.data() + text.size();
}

struct Arguments {
  std::string_view folder;
  quenby::samples::SampleFolderOptions options;
};

// None for anything but one folder and known options with their counts: a mistyped option
// must not become a folder that profiles are written into.
std::optional<Arguments> parse_arguments(int argc, char** argv) {
  Arguments arguments;
  bool have_folder = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (!argument.starts_with("-")) {
      if (have_folder) return std::nullopt;
      arguments.folder = argument;
      have_folder = true;
      continue;
    }
    std::size_t* target = argument == "--profiles"   ? &arguments.options.profiles
                          : argument == "--vertices" ? &arguments.options.vertices_per_line
                                                     : nullptr;
    if (target == nullptr || i + 1 >= argc || !read_count(argv[++i], *target)) return std::nullopt;
  }
  if (!have_folder) return std::nullopt;
  return arguments;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--help" || argument == "-h") {
      fmt::print("{}", kUsage);
      return 0;
    }
  }
  const auto arguments = parse_arguments(argc, argv);
  if (!arguments) {
    fmt::print(stderr, "{}", kUsage);
    return 2;
  }
  auto written = quenby::samples::write_sample_profiles(arguments->folder, arguments->options);
  if (!written) {
    fmt::print(stderr, "kel-sample-profiles: {}\n", written.error());
    return 1;
  }
  fmt::print("{} sample profiles in {}\n", written->size(), arguments->folder);
  return 0;
}
