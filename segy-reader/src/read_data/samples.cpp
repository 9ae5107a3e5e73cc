// Sample decoders, chosen once per trace so the inner loop has no per-sample dispatch.
#include "segy/samples.hpp"

#include <bit>
#include <cmath>
#include <limits>

#include "../byte_order.hpp"

namespace segy {
namespace {

constexpr std::uint32_t kSignBit = 0x8000'0000u;
constexpr std::uint32_t kFractionMask = 0x00FF'FFFFu;
constexpr std::uint32_t kMantissaMask = 0x007F'FFFFu;
constexpr std::uint32_t kPositiveInfinity = 0x7F80'0000u;

// Bytes to float for one format. IBM floats follow the file's byte order like every other
// binary value: little-endian files store them least significant byte first.
template <SampleFormatCode Format, bool LittleEndian>
float decode_one(const std::byte* bytes) noexcept {
  using detail::load;
  if constexpr (Format == SampleFormatCode::IbmFloat32) {
    return ibm_to_float(load<std::uint32_t>(bytes, LittleEndian));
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
void decode_many(const std::byte* bytes, std::size_t count, std::size_t step, float* out) noexcept {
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
      return SampleDecoder(Format, width, &decode_one<Format, true>, &decode_many<Format, true>);
    }
    return SampleDecoder(Format, width, &decode_one<Format, false>, &decode_many<Format, false>);
  }
};

float ibm_to_float(std::uint32_t word) noexcept {
  const std::uint32_t sign = word & kSignBit;
  const std::uint32_t fraction = word & kFractionMask;
  if (fraction == 0) return std::bit_cast<float>(sign);
  const int exponent = static_cast<int>((word >> 24) & 0x7F);
  // Normalise so bit 23 is set; the value is then g × 2^(d − 280) with g in [2^23, 2^24).
  const int shift = std::countl_zero(fraction) - 8;
  const std::uint32_t g = fraction << shift;
  const int d = 4 * exponent - shift;
  if (d > 384) return std::bit_cast<float>(sign | kPositiveInfinity);
  if (d > 130) {
    return std::bit_cast<float>(sign | (static_cast<std::uint32_t>(d - 130) << 23) |
                                (g & kMantissaMask));
  }
  if (d >= 99) {
    // Subnormal: g / 2^(131 − d), rounded to nearest, ties to even. A carry into bit 23 gives
    // the smallest normal, which is the correctly rounded result.
    const int drop = 131 - d;
    const std::uint64_t wide = g;
    std::uint64_t quotient = wide >> drop;
    const std::uint64_t remainder = wide & ((std::uint64_t{1} << drop) - 1);
    const std::uint64_t half = std::uint64_t{1} << (drop - 1);
    if (remainder > half || (remainder == half && (quotient & 1) != 0)) ++quotient;
    return std::bit_cast<float>(sign | static_cast<std::uint32_t>(quotient));
  }
  return std::bit_cast<float>(sign);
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
