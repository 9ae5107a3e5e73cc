// The walk over a file's traces that builds the trace index.
#pragma once

#include <cstdint>
#include <vector>

#include "segy/byte_source.hpp"
#include "segy/headers.hpp"
#include "segy/settings.hpp"
#include "segy/trace.hpp"

namespace segy::detail {

// Indexes the traces from `first_trace` to the end of the source. With a sample-count
// override, `bin_header` is rewritten to describe fixed-length traces of that count.
SegyResult<std::vector<Trace>> build_trace_index(const ByteSource& source,
                                                 std::uint64_t first_trace, BinHeader& bin_header,
                                                 const SegySettings& settings);

}  // namespace segy::detail
