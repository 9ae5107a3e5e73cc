// Helpers shared by the GOCAD tests: parsing one record, temporary folders, fixture files.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "kel_parsers/gocad/records.hpp"

namespace kel_parsers::gocad::testing {

// The display form of the one record that `line` holds, or the stop's kind.
inline std::string parse_one(std::string_view line) {
  const auto parsed = parse_gocad_record(line);
  if (parsed) return display_text(parsed->value);
  if (parsed.error().is_incomplete()) return "incomplete";
  return std::string(parsed.error().is_fatal() ? "fatal " : "failed ") +
         std::string(failure_kind_name(parsed.error().failure));
}

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The real sample files, relative to the repository root where the tests run.
inline std::filesystem::path sample_folder() {
  return "../shared/testdata/gocad";
}

class TempFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("kel_gocad_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  void write(const std::string& name, std::string_view bytes) const {
    std::filesystem::create_directories((folder_ / name).parent_path());
    std::ofstream(folder_ / name, std::ios::binary) << bytes;
  }

  std::filesystem::path folder_;
};

}  // namespace kel_parsers::gocad::testing
