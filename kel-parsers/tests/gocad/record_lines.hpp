// Records parsed from test text that stays alive with them.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kel_parsers/gocad/records.hpp"

namespace kel_parsers::gocad::testing {

// Parses a whole text into records front to back and owns both, so views into the text stay usable
// while the object lives. A record that does not parse fails the test and ends the loop, keeping
// those already read.
class RecordLines {
 public:
  explicit RecordLines(std::string text) : text_(std::move(text)) {
    std::string_view rest = text_;
    while (!rest.empty()) {
      auto parsed = parse_gocad_record(rest);
      EXPECT_TRUE(parsed.has_value()) << rest;
      if (!parsed) break;
      records_.push_back(std::move(parsed->value));
      rest = parsed->rest;
    }
  }
  const std::vector<GocadRecord>& records() const { return records_; }

 private:
  std::string text_;
  std::vector<GocadRecord> records_;
};

}  // namespace kel_parsers::gocad::testing
