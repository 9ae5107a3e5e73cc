// The header records of one GOCAD object, read window by window: the import and the header
// inspection read them alike, so a record the import reads is never refused by the inspection.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kel_geometry/error.hpp"
#include "kel_parsers/gocad/object_lines.hpp"
#include "kel_parsers/gocad/records.hpp"
#include "kel_parsers/lib/byte_source.hpp"

namespace kel_parsers::gocad {

// The records of an object up to its END line, its first geometry record or its first part
// record, whichever comes first.
struct ObjectHeader {
  // The bytes the records view, kept as long as the records.
  std::vector<std::unique_ptr<std::string>> texts;
  std::vector<GocadRecord> records;
  // end_line: the END line closed the object; record: a geometry or part record ended the header;
  // input_used: the input ended first.
  BatchEnd end = BatchEnd::input_used;
  // The unparsed bytes after the header.
  std::string rest;
};

// Turns text into the header records its caller keeps; the batch ends where the header does.
using HeaderBatchReader = std::expected<RecordBatch, ParseStop> (*)(std::string_view text);

// Reads the header that starts with `window` and goes on in `source`, counting the lines read
// into `lines`. A header longer than RecordStream::default_pending_limit bytes is refused; text
// that still forms no record once the input has ended is IncompleteFile.
[[nodiscard]] std::expected<ObjectHeader, kel_geometry::ErrorReport> read_object_header(
    ByteSource& source, std::string window, LineCount& lines, HeaderBatchReader read_batch);

}  // namespace kel_parsers::gocad
