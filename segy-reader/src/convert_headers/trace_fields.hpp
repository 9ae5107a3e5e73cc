// What the trace index keeps of each trace header, decoded without the rest of the header.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "segy/error.hpp"
#include "segy/headers.hpp"
#include "segy/layout.hpp"
#include "segy/settings.hpp"
#include "segy/trace.hpp"

namespace segy::detail {

class TraceFieldDecoder {
 public:
  // Both must outlive the decoder.
  TraceFieldDecoder(const BinHeader& bin_header, const SegySettings& settings);

  // The trace's line numbers, placement fields and sample count (data start and length left at
  // 0). Fails exactly where decode_trace_header would, with the same error.
  SegyResult<Trace> decode(std::span<const std::byte, kTraceHeaderSize> bytes,
                           std::uint64_t position) const;

 private:
  const BinHeader* bin_header_;
  const SegySettings* settings_;
  SampleFormatCode coordinate_format_;
  // Why the coordinate format cannot be decoded at all, which fails every header.
  std::optional<SegyError> no_coordinate_decoder_;
};

}  // namespace segy::detail
