// The tracing frame of a GDAL reader's entry: the readers' frame under this module's target, with
// GDAL's own messages routed to the trace.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "kel_parsers/gdal_based/error_handler.hpp"
#include "kel_parsers/lib/reader_trace.hpp"
#include "trace_targets.hpp"

namespace kel_parsers::gdal_based {

// Runs `run` inside the span `operation` (e.g. "parse_header"), announcing the file name and,
// when it fails, the error's text; whatever GDAL reports meanwhile goes to the trace as well.
template <typename Run>
auto traced_gdal_call(std::string operation, const std::string& file_name, Run run) {
  set_gdal_error_handler();
  return traced_reader_call(reader_trace_target, std::move(operation), file_name, std::move(run));
}

}  // namespace kel_parsers::gdal_based
