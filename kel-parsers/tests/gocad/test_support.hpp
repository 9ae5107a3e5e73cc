// Helpers shared by the GOCAD tests: parsing one record, temporary folders, fixture files.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kel_parsers/gocad/records.hpp"

namespace kel_parsers::gocad::testing {

inline std::span<const std::byte> bytes_of(std::string_view text) {
  return std::as_bytes(std::span(text.data(), text.size()));
}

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

// Side-file bytes as GOCAD writes them: big-endian IEEE floats and signed 16-bit integers.
inline std::string be_floats(const std::vector<float>& values) {
  std::string bytes;
  for (const float value : values) {
    const auto bits = std::bit_cast<std::uint32_t>(value);
    for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>((bits >> shift) & 0xFF);
  }
  return bytes;
}

inline std::string be_shorts(const std::vector<std::int16_t>& values) {
  std::string bytes;
  for (const std::int16_t value : values) {
    const auto bits = static_cast<std::uint16_t>(value);
    bytes += static_cast<char>(bits >> 8);
    bytes += static_cast<char>(bits & 0xFF);
  }
  return bytes;
}

// Property blocks of a grid header: raw IEEE floats, and signed shorts with block interpolation.
inline std::string float_block(int number, std::string_view name, std::string_view file) {
  const std::string n = std::to_string(number);
  return "PROPERTY " + n + " " + std::string(name) + "\nPROP_ESIZE " + n + " 4\nPROP_ETYPE " + n +
         " IEEE\nPROP_FORMAT " + n + " RAW\nPROP_FILE " + n + " " + std::string(file) + "\n";
}

inline std::string short_block(int number, std::string_view name, std::string_view file) {
  const std::string n = std::to_string(number);
  return "PROPERTY " + n + " " + std::string(name) + "\nPROP_ESIZE " + n + " 2\nPROP_SIGNED " + n +
         " 1\nPROP_STORAGE_TYPE " + n + " Short\nINTERPOLATION_METHOD Block\nPROP_FILE " + n + " " +
         std::string(file) + "\n";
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
