// A floating-point element's fields taken out of its bytes and combined as the IEEE formats
// combine theirs, which every layout HDF5 describes follows.
#include "float_fields.hpp"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace kel_parsers::resqml::detail {
namespace {

using hdf5_reader::ByteOrder;
using hdf5_reader::Normalization;
using hdf5_reader::TypeFacts;

constexpr std::uint32_t kMostBytes = 16;
constexpr std::uint32_t kMostExponentBits = 15;  // a long double's own
// A long double's significant bits: 64 stored, or 63 and an implied one.
constexpr std::uint32_t kMostSignificantBits = 64;

// The x87's extended precision as HDF5 describes this machine's long double.
bool is_host_long_double(const TypeFacts& type) {
  return std::numeric_limits<long double>::digits == 64 &&
         std::endian::native == std::endian::little && type.order == ByteOrder::little &&
         type.size == sizeof(long double) && type.precision == 80 && type.offset == 0 &&
         type.sign_bit == 79 && type.exponent_bit == 64 && type.exponent_bits == 15 &&
         type.mantissa_bit == 0 && type.mantissa_bits == 64 && type.exponent_bias == 16383 &&
         type.normalization == Normalization::none;
}

// The element's bits, its least significant in the low word.
struct Bits {
  std::uint64_t low = 0;
  std::uint64_t high = 0;

  // `count` bits from `position`, count at most 64.
  [[nodiscard]] std::uint64_t field(std::uint32_t position, std::uint32_t count) const {
    if (count == 0) return 0;
    std::uint64_t value = 0;
    if (position >= 64) {
      value = high >> (position - 64);
    } else {
      value = low >> position;
      if (position > 0) value |= high << (64 - position);
    }
    return count >= 64 ? value : value & ((std::uint64_t{1} << count) - 1);
  }
};

Bits load(const FloatFields& fields, const std::byte* from) {
  Bits bits;
  for (std::uint32_t n = 0; n < fields.bytes; ++n) {
    const std::uint32_t significance = fields.big_endian ? fields.bytes - 1 - n : n;
    const auto byte = std::to_integer<std::uint64_t>(from[n]);
    (significance < 8 ? bits.low : bits.high) |= byte << (8 * (significance % 8));
  }
  return bits;
}

// Whether [first, first + count) lies in the significant bits and clear of `taken`'s bits.
bool place(std::uint32_t first, std::uint32_t count, const TypeFacts& type, Bits& taken) {
  if (first < type.offset || count > type.offset + type.precision - first) return false;
  for (std::uint32_t bit = first; bit < first + count; ++bit) {
    std::uint64_t& word = bit < 64 ? taken.low : taken.high;
    const std::uint64_t mask = std::uint64_t{1} << (bit % 64);
    if ((word & mask) != 0) return false;
    word |= mask;
  }
  return true;
}

}  // namespace

std::optional<FloatFields> float_fields(const TypeFacts& type) {
  if (type.type_class != hdf5_reader::TypeClass::floating || type.size == 0 ||
      type.size > kMostBytes) {
    return std::nullopt;
  }
  const bool ordered = type.order == ByteOrder::little || type.order == ByteOrder::big;
  if (!ordered && !(type.order == ByteOrder::none && type.size == 1)) return std::nullopt;
  if (type.precision == 0 || type.offset > 8 * type.size ||
      type.precision > 8 * type.size - type.offset) {
    return std::nullopt;
  }
  if (type.exponent_bits == 0 || type.exponent_bits > kMostExponentBits ||
      type.mantissa_bits + (type.normalization == Normalization::implied ? 1 : 0) >
          kMostSignificantBits ||
      type.exponent_bias >= std::uint64_t{1} << type.exponent_bits) {
    return std::nullopt;
  }
  const bool implied = type.normalization == Normalization::implied;
  if (!implied && type.normalization != Normalization::none &&
      type.normalization != Normalization::msb_set) {
    return std::nullopt;
  }
  // A stored leading one needs a bit to be stored in.
  if (!implied && type.mantissa_bits == 0) return std::nullopt;
  Bits taken;
  if (!place(type.sign_bit, 1, type, taken) ||
      !place(type.exponent_bit, type.exponent_bits, type, taken) ||
      !place(type.mantissa_bit, type.mantissa_bits, type, taken)) {
    return std::nullopt;
  }
  return FloatFields{static_cast<std::uint32_t>(type.size),
                     type.order == ByteOrder::big,
                     type.sign_bit,
                     type.exponent_bit,
                     type.exponent_bits,
                     type.mantissa_bit,
                     type.mantissa_bits,
                     type.exponent_bias,
                     implied,
                     is_host_long_double(type)};
}

long double float_value(const FloatFields& fields, const std::byte* from) {
  if (fields.host_long_double) {
    long double value = 0;
    std::memcpy(&value, from, sizeof value);
    return value;
  }
  const Bits bits = load(fields, from);
  const bool negative = bits.field(fields.sign_bit, 1) != 0;
  const std::uint64_t exponent = bits.field(fields.exponent_bit, fields.exponent_bits);
  const std::uint64_t mantissa = bits.field(fields.mantissa_bit, fields.mantissa_bits);
  const std::uint64_t all_ones = (std::uint64_t{1} << fields.exponent_bits) - 1;
  long double value = 0;
  if (exponent == all_ones) {
    // A stored leading one says nothing of infinity.
    const std::uint32_t fraction_bits =
        fields.implied_one ? fields.mantissa_bits : fields.mantissa_bits - 1;
    const std::uint64_t fraction =
        fraction_bits == 0 ? 0 : mantissa & (~std::uint64_t{0} >> (64 - fraction_bits));
    value = fraction == 0 ? std::numeric_limits<long double>::infinity()
                          : std::numeric_limits<long double>::quiet_NaN();
  } else {
    // The mantissa as an integer, the leading one put in where it is implied (not below the
    // smallest exponent, whose numbers are subnormal): its value is that integer times 2 to the
    // exponent less the bias and the fraction's bits.
    const std::uint32_t fraction_bits =
        fields.implied_one ? fields.mantissa_bits : fields.mantissa_bits - 1;
    long double whole = static_cast<long double>(mantissa);
    if (fields.implied_one && exponent != 0) {
      whole += std::ldexp(1.0L, static_cast<int>(fields.mantissa_bits));
    }
    const long double scale = static_cast<long double>(exponent == 0 ? 1 : exponent) -
                              static_cast<long double>(fields.bias) -
                              static_cast<long double>(fraction_bits);
    value = std::ldexp(whole, static_cast<int>(scale));
  }
  return negative ? -value : value;
}

}  // namespace kel_parsers::resqml::detail
