// Trace: one entry of the trace index.
#pragma once

#include <cstdint>

#include "segy/codes.hpp"

namespace segy {

// The trace-header fields that placing and sizing a trace needs, and where its samples lie.
// Kept small so the index of a million traces stays a few tens of megabytes; only these fields
// are decoded when the file is opened, the full header on demand (`SegyFile::trace_header`).
struct Trace {
  std::uint64_t data_start = 0;   // file offset of the first sample byte
  std::uint64_t data_length = 0;  // bytes of samples that belong to the trace
  std::int32_t inline_no = 0;
  std::int32_t crossline_no = 0;
  std::int32_t x_ensemble = 0;
  std::int32_t y_ensemble = 0;
  std::int32_t receiver_datum_elevation = 0;
  std::int16_t coordinate_scalar = 0;
  std::int16_t elevation_scalar = 0;
  std::uint16_t uphole_time_receiver = 0;
  std::uint16_t no_samples = 0;
  TraceIdentifierCode trace_identification_code = TraceIdentifierCode::Unknown;

  friend bool operator==(const Trace&, const Trace&) = default;
};

}  // namespace segy
