// The CSV values after an Isatis header: records without a header row, one separator byte,
// double-quote quoting, "#" lines skipped, every record as wide as the first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "kel_geometry/error.hpp"
#include "kel_parsers/isatis/buffered_reader.hpp"

namespace kel_parsers::isatis {

// A record the values cannot be read from. `record` counts data records from 1.
struct CsvError {
  enum class Kind : std::uint8_t { field_count, invalid_utf8 };
  Kind kind = Kind::field_count;
  std::uint64_t record = 0;
  // field_count: the first record's width and this record's; invalid_utf8: the field, from 1.
  std::size_t expected_fields = 0;
  std::size_t found_fields = 0;
  bool operator==(const CsvError&) const = default;
};

// "CSV error: record 3: found record with 2 fields, but the previous record has 3 fields" or
// "CSV error: record 3: invalid utf-8 in field 2".
std::string display_text(const CsvError& error);

class CsvRecordReader {
 public:
  static constexpr char comment_byte = '#';

  // Reads from `input`, which must outlive this reader.
  CsvRecordReader(BufferedReader& input, char separator);

  // The next record's fields into `fields` (replacing what it held); false at the end of the
  // values. Lines that begin with "#" and empty lines are no records. A quoted field may hold
  // separators and line breaks, and "" stands for one double quote. Lines end with LF, CRLF or
  // CR.
  [[nodiscard]] std::expected<bool, kel_geometry::ErrorReport> next(
      std::vector<std::string>& fields);

 private:
  [[nodiscard]] std::expected<bool, kel_geometry::ErrorReport> skip_to_record();
  [[nodiscard]] std::expected<void, kel_geometry::ErrorReport> read_fields(
      std::vector<std::string>& fields);

  BufferedReader& input_;
  char separator_;
  std::uint64_t records_ = 0;
  std::size_t width_ = 0;
};

}  // namespace kel_parsers::isatis
