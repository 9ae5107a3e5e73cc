// The header records of one GOCAD object, read window by window: the import and the header
// inspection read them alike, so a record the import reads is never refused by the inspection.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kel_geometry/error.hpp"
#include "kel_parsers/gocad/object_lines.hpp"
#include "kel_parsers/gocad/record_stream.hpp"
#include "kel_parsers/gocad/records.hpp"
#include "kel_parsers/lib/byte_source.hpp"

namespace kel_parsers::gocad {

// Turns text into the header records its caller keeps; the batch ends where the header does.
using HeaderBatchReader = std::expected<RecordBatch, ParseStop> (*)(std::string_view text);

// Records read in one go, with the text they view.
struct HeaderBatch {
  std::unique_ptr<std::string> text;
  std::vector<GocadRecord> records;
  // The bytes of the text the records took; the rest is read again with the next window.
  std::size_t used = 0;
};

// Takes each batch in reading order; an error stops the reading with it.
using HeaderBatchSink = std::function<std::expected<void, kel_geometry::ErrorReport>(HeaderBatch)>;

// How the header ended: the END line closed the object, a geometry or part record ended the
// header (`record`), or the input ended first; and the unparsed bytes after it.
struct HeaderEnd {
  BatchEnd end = BatchEnd::input_used;
  std::string rest;
};

// The most bytes a header record, and a header the import holds whole, may have.
inline constexpr std::size_t header_limit = RecordStream::default_pending_limit;

// The refusal of a header, or a record of it, longer than header_limit.
kel_geometry::ErrorReport header_too_long();

// Reads the header that starts with `window` and goes on in `source` up to its END line, its
// first geometry record or its first part record, handing every batch of records to `take` and
// counting the lines read into `lines`. The window grows until a record fits; a single record
// longer than header_limit is refused, and text that still forms no record once the input has
// ended is IncompleteFile.
[[nodiscard]] std::expected<HeaderEnd, kel_geometry::ErrorReport> read_header_batches(
    ByteSource& source, std::string window, LineCount& lines, HeaderBatchReader read_batch,
    const HeaderBatchSink& take);

}  // namespace kel_parsers::gocad
