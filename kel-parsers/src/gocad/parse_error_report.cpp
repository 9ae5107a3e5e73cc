// Messages for failed GOCAD parses.
#include "kel_parsers/gocad/parse_error_report.hpp"

#include <fmt/format.h>

#include "kel_helper/tracing.hpp"
#include "kel_parsers/lib/utf8.hpp"
#include "trace_targets.hpp"

namespace kel_parsers::gocad {
namespace {

using kel_helper::tracing::Level;

// Turns a ParseStop into the ParserError given to callers and logs it on the way. Only a general
// failure quotes the input; other stops are named by their kind.
constexpr std::size_t shown_bytes = 100;

// An invalid next line is left out, but an invalid first line replaces the whole text.
std::string shown_lines(std::string_view input) {
  const auto lines = failure_lines(input);
  if (!lines) return "unknown line";
  if (!is_valid_utf8(lines->line)) return "non-utf8 string";
  std::string text(lines->line);
  if (is_valid_utf8(lines->next)) {
    text += '\n';
    text += lines->next;
  }
  // Cuts to at most 100 bytes, for both lines together.
  return std::string(utf8_prefix(text, shown_bytes));
}

}  // namespace

ParserError report_parse_error(const ParseStop& stop) {
  // Running out of input is logged at debug level only, with the byte count when known.
  if (stop.is_incomplete()) {
    if (stop.needed) {
      kel_helper::tracing::event(Level::debug, trace_target, "Parser needs {} more bytes",
                                 *stop.needed);
    } else {
      kel_helper::tracing::event(Level::debug, trace_target, "Parser needs more input");
    }
    return parser_errors::IncompleteFile{};
  }
  std::string message;
  // Fatal stops take the other branch, giving texts such as "Parser with message Digit".
  if (stop.is_failed() && stop.failure == FailureKind::Fail) {
    message = fmt::format("Parser failed at/after line/Position `{}`", shown_lines(stop.input));
  } else {
    message = "Parser with message " + std::string(failure_kind_name(stop.failure));
  }
  kel_helper::tracing::event(Level::error, trace_target, "{}", message);
  return parser_errors::InvalidSyntax{std::move(message)};
}

}  // namespace kel_parsers::gocad
