// Records of a GOCAD object read from a file that arrives in chunks.
//
// Keeps the text that has not been parsed yet, appends each chunk to it and hands out batches of
// complete records; a record cut by a chunk boundary is parsed again once the rest arrived, so
// the records do not depend on where the chunks end.
#pragma once

#include <algorithm>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "kel_geometry/error.hpp"
#include "kel_parsers/gocad/records.hpp"

namespace kel_parsers::gocad {

// When text that ended inside a record is worth parsing again. Parsed again after every read, a
// record cut by many reads would be scanned from its start each time (quadratic in its length);
// parsed again only once its text has doubled, or has reached the longest record there may be,
// or the input has ended, each byte is scanned a bounded number of times.
class ReparseGate {
 public:
  explicit ReparseGate(std::size_t limit) : limit_(limit) {}

  [[nodiscard]] bool worth_parsing(std::size_t pending, bool input_done) const {
    return input_done || pending >= next_;
  }
  // After a parse of `pending` bytes that used `used` of them for complete records.
  void parsed(std::size_t used, std::size_t pending) {
    next_ = used > 0 ? 0 : std::min(pending, limit_ / 2) * 2;
  }

 private:
  std::size_t limit_;
  std::size_t next_ = 0;
};

class RecordStream {
 public:
  // A single record (or HEADER block) longer than this is refused rather than buffered.
  static constexpr std::size_t default_pending_limit = std::size_t{256} << 20;

  explicit RecordStream(std::size_t pending_limit = default_pending_limit)
      : pending_limit_(pending_limit), gate_(pending_limit) {}

  // Appends the next chunk. Records of earlier batches are invalidated.
  [[nodiscard]] std::expected<void, kel_geometry::ErrorReport> append(std::string_view chunk);
  // The file has ended: a last line without its line end is completed with one.
  void finish();

  // The next batch of complete records (views into this stream, valid until the next append).
  // A batch that used up its input wants the next chunk; after finish(), text left that still
  // does not parse is IncompleteFile. A parse failure is the message for a failed record. Text
  // that ended inside a record is parsed again only when the ReparseGate says so; until then the
  // batch is empty and wants more.
  [[nodiscard]] std::expected<RecordBatch, kel_geometry::ErrorReport> next_batch(
      bool stop_before_geometry);
  [[nodiscard]] std::expected<RecordBatch, kel_geometry::ErrorReport> next_sgrid_header_batch();

  // No unparsed text is left after finish().
  bool exhausted() const { return finished_ && consumed_ == buffer_.size(); }
  std::string_view pending() const { return std::string_view(buffer_).substr(consumed_); }

 private:
  std::expected<RecordBatch, kel_geometry::ErrorReport> settle(
      std::expected<RecordBatch, ParseStop> batch);

  std::string buffer_;
  std::size_t consumed_ = 0;
  std::size_t pending_limit_;
  ReparseGate gate_;
  bool finished_ = false;
};

}  // namespace kel_parsers::gocad
