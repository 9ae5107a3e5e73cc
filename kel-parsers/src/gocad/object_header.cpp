// Reading an object's header records through windows that grow until a record fits.
#include "kel_parsers/gocad/object_header.hpp"

#include <fmt/format.h>

#include <utility>

#include "kel_parsers/gocad/first_line.hpp"
#include "kel_parsers/gocad/parse_error_report.hpp"

namespace kel_parsers::gocad {

kel_geometry::ErrorReport header_too_long() {
  return kel_geometry::ErrorReport::message(
      fmt::format("A GOCAD header is longer than {} bytes", header_limit));
}

std::expected<HeaderEnd, kel_geometry::ErrorReport> read_header_batches(
    ByteSource& source, std::string window, LineCount& lines, HeaderBatchReader read_batch,
    const HeaderBatchSink& take) {
  ReparseGate gate(header_limit);
  bool input_done = false;
  // The text after the records read so far; it grows by reads until it is worth parsing.
  std::string pending = std::move(window);
  while (true) {
    if (gate.worth_parsing(pending.size(), input_done)) {
      auto text = std::make_unique<std::string>(std::move(pending));
      auto batch = read_batch(*text);
      if (!batch) {
        return std::unexpected(report_from_parser_error(report_parse_error(batch.error())));
      }
      const std::string_view rest = batch->rest;
      const std::size_t used = text->size() - rest.size();
      gate.parsed(used, text->size());
      const bool header_ended = batch->end != BatchEnd::input_used;
      if (!header_ended && input_done && !rest.empty()) {
        // Text that still forms no record after the file has ended.
        return std::unexpected(report_from_parser_error(parser_errors::IncompleteFile{}));
      }
      if (!header_ended && !input_done && used == 0) {
        // No record views a text that gave none: it goes on growing where it is, uncopied.
        pending = std::move(*text);
      } else {
        pending = std::string(rest);
        if (auto taken = take(HeaderBatch{std::move(text), std::move(batch->records), used});
            !taken) {
          return std::unexpected(std::move(taken.error()));
        }
        if (header_ended || input_done) return HeaderEnd{batch->end, std::move(pending)};
      }
      if (pending.size() > header_limit) return std::unexpected(header_too_long());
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
