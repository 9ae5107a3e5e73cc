// Sample decoding: every supported sample format in either byte order, IBM floats included.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "segy/codes.hpp"
#include "segy/error.hpp"

namespace segy {

// IBM hexadecimal float word to the nearest IEEE single, ties to even; tiny values become
// subnormals or signed zero, huge ones signed infinity.
float ibm_to_float(std::uint32_t word) noexcept;

// The exact value of an IBM float; a double holds every IBM single exactly.
double ibm_to_double(std::uint32_t word) noexcept;

struct SampleDecoderFactory;

// Decodes samples of one format and byte order to 32-bit floats.
class SampleDecoder {
 public:
  // Fails with `BitConversionError` for the formats that have no decoder.
  static SegyResult<SampleDecoder> choose(SampleFormatCode format, bool little_endian);

  SampleFormatCode format() const noexcept { return format_; }
  std::size_t width() const noexcept { return width_; }

  // One sample from exactly `width()` bytes; `TryFromSlice` for a run of another length.
  SegyResult<float> decode(std::span<const std::byte> bytes) const;

  // Samples 0, step, 2 × step, ... of `count` consecutive samples starting at `bytes`, which
  // must hold count × width() bytes; writes ceil(count / step) floats to `out`.
  void decode_strided(const std::byte* bytes, std::size_t count, std::size_t step,
                      float* out) const noexcept;

 private:
  friend struct SampleDecoderFactory;
  using One = float (*)(const std::byte*) noexcept;
  using Many = void (*)(const std::byte*, std::size_t, std::size_t, float*) noexcept;

  SampleDecoder(SampleFormatCode format, std::size_t width, One one, Many many)
      : format_(format), width_(width), one_(one), many_(many) {}

  SampleFormatCode format_;
  std::size_t width_;
  One one_;
  Many many_;
};

}  // namespace segy
