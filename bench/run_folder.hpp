// What benchmarks that write their own input share: stopping with a message where the input or a
// check fails, and one folder for the run's files.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

#include "kel_testing/temporary_directory.hpp"

namespace bench_support {

// Stops the benchmark `program` with `text` on standard error: a figure of a run whose input or
// result is wrong would mislead.
[[noreturn]] inline void fail(const char* program, const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", program, text.c_str());
  std::abort();
}

// The run's folder, named after `program`, made on first use and removed at exit.
inline const std::filesystem::path& run_folder(const char* program) {
  static const kel_testing::TemporaryDirectory made = [program] {
    auto created = kel_testing::TemporaryDirectory::create(program);
    if (!created) fail(program, created.error());
    return std::move(*created);
  }();
  return made.path();
}

}  // namespace bench_support
