// Opens arbitrary bytes as a SEG-Y file and reads every trace: opening, indexing and sample
// reading must return values or errors, never crash or read out of bounds; a trace read through
// a read window, or into a vector that held the previous trace, must equal the trace read alone.
#include <cstddef>
#include <cstdint>
#include <cstring>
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
  segy::ReadWindow window = file->read_window();
  segy::ReadWindow reusing_window = file->read_window();
  std::vector<float> reused;
  for (const segy::Trace& trace : file->traces()) {
    // Reading through a window, and into a vector that held the previous trace, must give what
    // reading the trace alone gives, bit for bit.
    const auto alone = file->trace_data(trace);
    const auto windowed = file->trace_data(trace, window);
    const auto into_reused = file->trace_data(trace, reusing_window, reused);
    if (alone.has_value() != windowed.has_value()) __builtin_trap();
    if (alone.has_value() != into_reused.has_value()) __builtin_trap();
    if (alone && (alone->size() != windowed->size() || alone->size() != reused.size())) {
      __builtin_trap();
    }
    if (alone && !alone->empty() &&
        (std::memcmp(alone->data(), windowed->data(), alone->size() * sizeof(float)) != 0 ||
         std::memcmp(alone->data(), reused.data(), alone->size() * sizeof(float)) != 0)) {
      __builtin_trap();
    }
    (void)file->trace_point(trace, trace.no_samples);
    (void)file->trace_header(trace);
    (void)file->trace_by_lines(trace.crossline_no, trace.inline_no);
  }
  return 0;
}
