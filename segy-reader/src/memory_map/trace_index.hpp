// The walk over a file's traces that builds the trace index.
#pragma once

#include <cstdint>
#include <vector>

#include "segy/byte_source.hpp"
#include "segy/headers.hpp"
#include "segy/layout.hpp"
#include "segy/settings.hpp"
#include "segy/trace.hpp"

namespace segy::detail {

// Bytes from the start of a trace header to the trace's first sample.
constexpr std::uint64_t trace_headers_size(std::uint32_t additional_trace_headers) {
  return kTraceHeaderSize * (std::uint64_t{1} + additional_trace_headers);
}

// Indexes the traces from `first_trace` to the end of the source. With a sample-count
// override, `bin_header` is rewritten to describe fixed-length traces of that count.
SegyResult<std::vector<Trace>> build_trace_index(const ByteSource& source,
                                                 std::uint64_t first_trace, BinHeader& bin_header,
                                                 const SegySettings& settings);

}  // namespace segy::detail
