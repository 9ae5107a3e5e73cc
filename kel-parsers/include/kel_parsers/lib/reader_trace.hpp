// The tracing frame of a reader entry: its span, its file name and the error it ends with.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "kel_helper/tracing.hpp"

namespace kel_parsers {

// Passes `result` on; a failed one is announced to `target` with its error's text while the
// caller's span is still open, so the trace ties the error to the call it ended.
template <typename Result>
Result trace_failure(std::string_view target, Result result) {
  if (!result) {
    kel_helper::tracing::event(kel_helper::tracing::Level::error, target, "error={}",
                               result.error().text());
  }
  return result;
}

// Runs `run` inside the span `operation` (e.g. "parse_file"), announcing the file name to
// `target` (the reader's module, e.g. "kel_parsers::obj") and, when it fails, the error's text.
template <typename Run>
auto traced_reader_call(std::string_view target, std::string operation,
                        const std::string& file_name, Run run) {
  kel_helper::tracing::Span span(std::move(operation));
  kel_helper::tracing::event(kel_helper::tracing::Level::info, target, "filename={}", file_name);
  return trace_failure(target, run());
}

}  // namespace kel_parsers
