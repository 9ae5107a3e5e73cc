// Sample decoders, chosen once per trace so the inner loop has no per-sample dispatch.
#include "segy/samples.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "../byte_order.hpp"

namespace segy {
namespace {

constexpr std::uint32_t kSignBit = 0x8000'0000u;
constexpr std::uint32_t kFractionMask = 0x00FF'FFFFu;

// The value is fraction × 2^k with k = 4 × exponent − 280, exact in any wide format; rounding it
// once to a single gives the nearest single, subnormals and infinities included. Without
// branches, so runs of samples become vector code: the fraction converts exactly, and the power
// of two is applied as two normal factors whose first product is exact, so that only the
// second rounds. Below k = −174 every value rounds to zero, and the floor at −200 keeps both
// factors normal.
[[gnu::always_inline]] inline float ibm_bits_to_float(std::uint32_t word) noexcept {
  const auto exponent = static_cast<std::int32_t>((word >> 24) & 0x7F);
  const std::int32_t k = std::max(4 * exponent - 280, -200);
  const std::int32_t first = k >> 1;
  const std::int32_t second = k - first;
  const auto power_of_two = [](std::int32_t e) {
    return std::bit_cast<float>(static_cast<std::uint32_t>(e + 127) << 23);
  };
  const auto fraction = static_cast<float>(static_cast<std::int32_t>(word & kFractionMask));
  const float magnitude = fraction * power_of_two(first) * power_of_two(second);
  return std::bit_cast<float>(std::bit_cast<std::uint32_t>(magnitude) | (word & kSignBit));
}

// Bytes to float for one format. IBM floats follow the file's byte order like every other
// binary value: little-endian files store them least significant byte first.
template <SampleFormatCode Format, bool LittleEndian>
[[gnu::always_inline]] inline float decode_one(const std::byte* bytes) noexcept {
  using detail::load;
  if constexpr (Format == SampleFormatCode::IbmFloat32) {
    return ibm_bits_to_float(load<std::uint32_t>(bytes, LittleEndian));
  } else if constexpr (Format == SampleFormatCode::Int32) {
    return static_cast<float>(load<std::int32_t>(bytes, LittleEndian));
  } else if constexpr (Format == SampleFormatCode::Int16) {
    return static_cast<float>(load<std::int16_t>(bytes, LittleEndian));
  } else if constexpr (Format == SampleFormatCode::Float32) {
    return std::bit_cast<float>(load<std::uint32_t>(bytes, LittleEndian));
  } else if constexpr (Format == SampleFormatCode::Float64) {
    return static_cast<float>(std::bit_cast<double>(load<std::uint64_t>(bytes, LittleEndian)));
  } else if constexpr (Format == SampleFormatCode::Int8) {
    return static_cast<float>(static_cast<std::int8_t>(bytes[0]));
  } else if constexpr (Format == SampleFormatCode::Int64) {
    return static_cast<float>(load<std::int64_t>(bytes, LittleEndian));
  } else if constexpr (Format == SampleFormatCode::UInt32) {
    return static_cast<float>(load<std::uint32_t>(bytes, LittleEndian));
  } else if constexpr (Format == SampleFormatCode::UInt16) {
    return static_cast<float>(load<std::uint16_t>(bytes, LittleEndian));
  } else if constexpr (Format == SampleFormatCode::UInt64) {
    return static_cast<float>(load<std::uint64_t>(bytes, LittleEndian));
  } else {
    static_assert(Format == SampleFormatCode::UInt8);
    return static_cast<float>(static_cast<std::uint8_t>(bytes[0]));
  }
}

template <SampleFormatCode Format, bool LittleEndian>
float decode_single(const std::byte* bytes) noexcept {
  return decode_one<Format, LittleEndian>(bytes);
}

// Consecutive samples in blocks of a fixed size, which the compiler turns into vector code, then
// the rest one by one.
template <SampleFormatCode Format, bool LittleEndian>
[[gnu::always_inline]] inline void decode_run(const std::byte* __restrict bytes, std::size_t count,
                                              float* __restrict out) noexcept {
  constexpr std::size_t width = bytes_per_sample(Format);
  constexpr std::size_t kBlock = 16;
  std::size_t i = 0;
  for (; count - i >= kBlock; i += kBlock) {
    for (std::size_t j = 0; j < kBlock; ++j) {
      out[i + j] = decode_one<Format, LittleEndian>(bytes + (i + j) * width);
    }
  }
  for (; i < count; ++i) out[i] = decode_one<Format, LittleEndian>(bytes + i * width);
}

// The formats most files hold get a second copy of their loop for processors with 256-bit
// vectors, chosen when the program loads.
#if defined(__x86_64__) && defined(__GNUC__)
#define SEGY_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define SEGY_VECTOR_CLONES
#endif

#define SEGY_CLONED_RUN(name, format, little_endian)                                 \
  SEGY_VECTOR_CLONES void name(const std::byte* __restrict bytes, std::size_t count, \
                               float* __restrict out) noexcept {                     \
    decode_run<SampleFormatCode::format, little_endian>(bytes, count, out);          \
  }
SEGY_CLONED_RUN(ibm_big_endian_run, IbmFloat32, false)
SEGY_CLONED_RUN(ibm_little_endian_run, IbmFloat32, true)
SEGY_CLONED_RUN(float_big_endian_run, Float32, false)
SEGY_CLONED_RUN(float_little_endian_run, Float32, true)
#undef SEGY_CLONED_RUN

template <SampleFormatCode Format, bool LittleEndian>
void run_of(const std::byte* bytes, std::size_t count, float* out) noexcept {
  using F = SampleFormatCode;
  if constexpr (Format == F::IbmFloat32) {
    (LittleEndian ? ibm_little_endian_run : ibm_big_endian_run)(bytes, count, out);
  } else if constexpr (Format == F::Float32) {
    (LittleEndian ? float_little_endian_run : float_big_endian_run)(bytes, count, out);
  } else {
    decode_run<Format, LittleEndian>(bytes, count, out);
  }
}

template <SampleFormatCode Format, bool LittleEndian>
void decode_many(const std::byte* bytes, std::size_t count, std::size_t step, float* out) noexcept {
  if (step == 1) {
    run_of<Format, LittleEndian>(bytes, count, out);
    return;
  }
  constexpr std::size_t width = bytes_per_sample(Format);
  for (std::size_t i = 0; i < count; i += step) {
    *out++ = decode_one<Format, LittleEndian>(bytes + i * width);
  }
}

}  // namespace

// Builds the decoder of one format; the only place that reaches the private constructor.
struct SampleDecoderFactory {
  template <SampleFormatCode Format>
  static SampleDecoder make(bool little_endian) {
    constexpr std::size_t width = bytes_per_sample(Format);
    if (little_endian) {
      return SampleDecoder(Format, width, &decode_single<Format, true>, &decode_many<Format, true>);
    }
    return SampleDecoder(Format, width, &decode_single<Format, false>, &decode_many<Format, false>);
  }
};

float ibm_to_float(std::uint32_t word) noexcept {
  return ibm_bits_to_float(word);
}

double ibm_to_double(std::uint32_t word) noexcept {
  const double magnitude = std::ldexp(static_cast<double>(word & kFractionMask),
                                      4 * (static_cast<int>((word >> 24) & 0x7F) - 64) - 24);
  return (word & kSignBit) != 0 ? -magnitude : magnitude;
}

SegyResult<SampleDecoder> SampleDecoder::choose(SampleFormatCode format, bool little_endian) {
  using F = SampleFormatCode;
  using Factory = SampleDecoderFactory;
  switch (format) {
    case F::IbmFloat32:
      return Factory::make<F::IbmFloat32>(little_endian);
    case F::Int32:
      return Factory::make<F::Int32>(little_endian);
    case F::Int16:
      return Factory::make<F::Int16>(little_endian);
    case F::Float32:
      return Factory::make<F::Float32>(little_endian);
    case F::Float64:
      return Factory::make<F::Float64>(little_endian);
    case F::Int8:
      return Factory::make<F::Int8>(little_endian);
    case F::Int64:
      return Factory::make<F::Int64>(little_endian);
    case F::UInt32:
      return Factory::make<F::UInt32>(little_endian);
    case F::UInt16:
      return Factory::make<F::UInt16>(little_endian);
    case F::UInt64:
      return Factory::make<F::UInt64>(little_endian);
    case F::UInt8:
      return Factory::make<F::UInt8>(little_endian);
    case F::FixPoint32:
      return std::unexpected(SegyError(errors::BitConversionError{"FixPoint32 are obsolete."}));
    case F::Int24:
    case F::UInt24:
      break;
  }
  return std::unexpected(
      SegyError(errors::BitConversionError{"Parsing of 24-bit integers is not implemented."}));
}

SegyResult<float> SampleDecoder::decode(std::span<const std::byte> bytes) const {
  if (bytes.size() != width_) return std::unexpected(SegyError(errors::TryFromSlice{}));
  return one_(bytes.data());
}

void SampleDecoder::decode_strided(const std::byte* bytes, std::size_t count, std::size_t step,
                                   float* out) const noexcept {
  many_(bytes, count, step, out);
}

}  // namespace segy
