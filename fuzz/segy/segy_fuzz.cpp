// Opens arbitrary bytes as a SEG-Y file and reads every trace: opening, indexing and sample
// reading must return values or errors, never crash or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "segy/segy_file.hpp"

namespace {

// The first bytes choose settings, so byte positions, overrides and walks all get exercised.
segy::SegySettings settings_from(const std::uint8_t* data, std::size_t size) {
  segy::SegySettings settings;
  if (size < 4) return settings;
  const std::uint8_t flags = data[0];
  if (flags & 0x01) settings.set_override_to_le((flags & 0x02) != 0);
  if (flags & 0x04) settings.set_override_dim_z(data[1] % 64);
  if (flags & 0x08) {
    settings.set_override_dim_x(1 + data[2] % 8);
    settings.set_override_dim_y(1 + data[3] % 8);
  }
  if (flags & 0x10) settings.set_step_by(1 + data[1] % 4);
  if (flags & 0x20) settings.set_override_coordinate_format(segy::SampleFormatCode::Float32);
  if (flags & 0x40) settings.set_inline_no_bidx(data[2] % 237);
  if (flags & 0x80) settings.set_override_trace_format(segy::SampleFormatCode::Int16);
  return settings;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::byte> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::byte>(data[i]);
  auto file = segy::SegyFile::open(std::make_unique<segy::MemorySource>(std::move(bytes)),
                                   settings_from(data, size));
  if (!file) return 0;
  (void)file->text_header_lines();
  (void)file->bin_header().to_json();
  if (file->tape_label()) (void)file->tape_label()->to_json();
  (void)file->inline_extremes();
  (void)file->crossline_extremes();
  for (const segy::Trace& trace : file->traces()) {
    (void)file->trace_data(trace);
    (void)file->trace_point(trace, trace.no_samples);
    (void)file->trace_header(trace);
    (void)file->trace_by_lines(trace.crossline_no, trace.inline_no);
  }
  return 0;
}
