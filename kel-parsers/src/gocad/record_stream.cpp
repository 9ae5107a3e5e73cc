// Batches of records over a chunked file.
#include "kel_parsers/gocad/record_stream.hpp"

#include <fmt/format.h>

#include "kel_parsers/gocad/parse_error_report.hpp"

namespace kel_parsers::gocad {

// Bytes already parsed are dropped here and nowhere else, so the `rest` view of an earlier batch
// must not be used after this call. The limit applies to the unparsed leftover, not to the new
// chunk.
std::expected<void, kel_geometry::ErrorReport> RecordStream::append(std::string_view chunk) {
  buffer_.erase(0, consumed_);
  consumed_ = 0;
  if (buffer_.size() > pending_limit_) {
    return std::unexpected(kel_geometry::ErrorReport::message(
        fmt::format("A GOCAD record is longer than {} bytes", pending_limit_)));
  }
  buffer_.append(chunk);
  return {};
}

void RecordStream::finish() {
  if (finished_) return;
  finished_ = true;
  // Without this line end, a last line that has none would stay incomplete.
  if (!buffer_.empty() && buffer_.back() != '\n' && consumed_ < buffer_.size()) buffer_ += '\n';
}

std::expected<RecordBatch, kel_geometry::ErrorReport> RecordStream::settle(
    std::expected<RecordBatch, ParseStop> batch) {
  if (!batch) return std::unexpected(report_from_parser_error(report_parse_error(batch.error())));
  const std::string_view pending = std::string_view(buffer_).substr(consumed_);
  // `rest` is a tail of `pending`: with 100 bytes pending and 30 left, 70 were used.
  const std::size_t used = pending.size() - batch->rest.size();
  gate_.parsed(used, pending.size());
  consumed_ += used;
  // No more input can come, so a pass that uses nothing would repeat without end; it becomes an
  // error.
  if (finished_ && batch->end == BatchEnd::input_used && used == 0 && consumed_ < buffer_.size()) {
    return std::unexpected(report_from_parser_error(parser_errors::IncompleteFile{}));
  }
  return std::move(*batch);
}

std::expected<RecordBatch, kel_geometry::ErrorReport> RecordStream::next_batch(
    bool stop_before_geometry) {
  // When the gate declines, nothing is consumed.
  if (!gate_.worth_parsing(pending().size(), finished_)) return RecordBatch{pending(), {}};
  return settle(read_record_batch(pending(), stop_before_geometry));
}

std::expected<RecordBatch, kel_geometry::ErrorReport> RecordStream::next_sgrid_header_batch() {
  if (!gate_.worth_parsing(pending().size(), finished_)) return RecordBatch{pending(), {}};
  return settle(read_sgrid_header_records(pending()));
}

}  // namespace kel_parsers::gocad
