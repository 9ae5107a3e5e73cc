// A small CSV record reader over the export's buffered input.
#include "kel_parsers/isatis/csv_records.hpp"

#include <fmt/format.h>

#include "kel_parsers/lib/utf8.hpp"

namespace kel_parsers::isatis {

// Splits buffered input into records of unquoted fields and words the errors this can give. Each
// call to next skips blank and comment lines, reads one record, then checks its field count and
// its encoding. The first record sets the width that later ones must match. Skipped lines are not
// counted, so the record numbers in the messages are no line numbers.
std::string display_text(const CsvError& error) {
  if (error.kind == CsvError::Kind::invalid_utf8) {
    return fmt::format("CSV error: record {}: invalid utf-8 in field {}", error.record,
                       error.found_fields);
  }
  return fmt::format(
      "CSV error: record {}: found record with {} fields, but the previous record "
      "has {} fields",
      error.record, error.found_fields, error.expected_fields);
}

CsvRecordReader::CsvRecordReader(BufferedReader& input, char separator)
    : input_(input), separator_(separator) {}

// Only peeks at the byte that starts a record, so read_fields still gets it. Line feeds and
// carriage returns are dropped one by one, which covers "\r\n" and blank lines alike.
std::expected<bool, kel_geometry::ErrorReport> CsvRecordReader::skip_to_record() {
  std::string comment;
  for (;;) {
    auto byte = input_.peek();
    if (!byte) return std::unexpected(std::move(byte.error()));
    if (!*byte) return false;
    if (**byte == '\n' || **byte == '\r') {
      (void)input_.next();
    } else if (**byte == comment_byte) {
      comment.clear();
      auto line = input_.read_line(comment);
      if (!line) return std::unexpected(std::move(line.error()));
    } else {
      return true;
    }
  }
}

// Reads up to a line end outside quotes or the end of input. With ',' as separator, the record
// a,"b ""c"", d" gives two fields: a and b "c", d.
std::expected<void, kel_geometry::ErrorReport> CsvRecordReader::read_fields(
    std::vector<std::string>& fields) {
  // Starting with one empty field means fields.back() exists from the first byte on, and that "a,"
  // gives two fields, the second empty.
  fields.assign(1, std::string());
  bool at_field_start = true;
  bool quoted = false;
  for (;;) {
    auto byte = input_.next();
    if (!byte) return std::unexpected(std::move(byte.error()));
    if (!*byte) return {};
    const char c = **byte;
    if (quoted) {
      if (c != '"') {
        fields.back().push_back(c);
        continue;
      }
      auto after = input_.peek();
      if (!after) return std::unexpected(std::move(after.error()));
      // A doubled quote stands for one quote. At the end of input the optional is empty and
      // differs from '"', so the field just closes.
      if (*after == '"') {
        (void)input_.next();
        fields.back().push_back('"');
      } else {
        quoted = false;
      }
      continue;
    }
    if (c == separator_) {
      fields.emplace_back();
      at_field_start = true;
      continue;
    }
    if (c == '\n') return {};
    if (c == '\r') {
      auto after = input_.peek();
      if (!after) return std::unexpected(std::move(after.error()));
      if (*after == '\n') (void)input_.next();
      return {};
    }
    // A quote opens a quoted field only as the field's first byte; in a"b it is ordinary text.
    if (c == '"' && at_field_start) {
      quoted = true;
    } else {
      fields.back().push_back(c);
    }
    at_field_start = false;
  }
}

std::expected<bool, kel_geometry::ErrorReport> CsvRecordReader::next(
    std::vector<std::string>& fields) {
  auto found = skip_to_record();
  if (!found || !*found) return found;
  if (auto read = read_fields(fields); !read) return std::unexpected(std::move(read.error()));
  ++records_;
  if (records_ == 1) width_ = fields.size();
  if (fields.size() != width_) {
    return std::unexpected(kel_geometry::ErrorReport(
        CsvError{CsvError::Kind::field_count, records_, width_, fields.size()}));
  }
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (!is_valid_utf8(fields[i])) {
      // For this kind found_fields carries the field's position counted from 1, which display_text
      // prints, and the expected width is left at 0.
      return std::unexpected(
          kel_geometry::ErrorReport(CsvError{CsvError::Kind::invalid_utf8, records_, 0, i + 1}));
    }
  }
  return true;
}

}  // namespace kel_parsers::isatis
