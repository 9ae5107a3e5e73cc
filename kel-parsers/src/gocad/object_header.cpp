// Reading an object's header records through windows that grow until a record fits.
#include "kel_parsers/gocad/object_header.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <utility>

#include "kel_parsers/gocad/first_line.hpp"
#include "kel_parsers/gocad/parse_error_report.hpp"
#include "kel_parsers/gocad/record_stream.hpp"

namespace kel_parsers::gocad {

std::expected<ObjectHeader, kel_geometry::ErrorReport> read_object_header(
    ByteSource& source, std::string window, LineCount& lines, HeaderBatchReader read_batch) {
  using kel_geometry::ErrorReport;
  constexpr std::size_t limit = RecordStream::default_pending_limit;
  ObjectHeader header;
  ReparseGate gate(limit);
  std::uint64_t held = 0;
  bool input_done = false;
  // The text after the records read so far; it grows by reads until it is worth parsing.
  std::string pending = std::move(window);
  while (true) {
    if (gate.worth_parsing(pending.size(), input_done)) {
      const std::string& text =
          *header.texts.emplace_back(std::make_unique<std::string>(std::move(pending)));
      auto batch = read_batch(text);
      if (!batch) {
        return std::unexpected(report_from_parser_error(report_parse_error(batch.error())));
      }
      const std::string_view rest = batch->rest;
      const std::size_t used = text.size() - rest.size();
      gate.parsed(used, text.size());
      held += used;
      for (auto& record : batch->records) header.records.push_back(std::move(record));
      if (batch->end != BatchEnd::input_used) {
        header.end = batch->end;
        header.rest = std::string(rest);
        return header;
      }
      if (input_done) {
        // Text that still forms no record after the file has ended.
        if (!rest.empty()) {
          return std::unexpected(report_from_parser_error(parser_errors::IncompleteFile{}));
        }
        return header;
      }
      if (used == 0) {
        // No record views a text that gave none: it goes on growing where it is, uncopied.
        pending = std::move(*header.texts.back());
        header.texts.pop_back();
      } else {
        pending = std::string(rest);
      }
      if (held > limit || pending.size() > limit) {
        return std::unexpected(
            ErrorReport::message(fmt::format("A GOCAD header is longer than {} bytes", limit)));
      }
    }
    auto refilled = refill_buffer(source, {});
    if (!refilled) return std::unexpected(std::move(refilled.error()));
    lines.add(refilled->second);
    pending += refilled->second;
    if (refilled->first == 0) {
      input_done = true;
      // The last line may lack its line end.
      if (!pending.empty() && pending.back() != '\n') pending += '\n';
    }
  }
}

}  // namespace kel_parsers::gocad
