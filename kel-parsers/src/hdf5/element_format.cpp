// Elements loaded byte by byte in their stored order, then cut, saturated or widened.
#include "element_format.hpp"

#include <fmt/format.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace kel_parsers::resqml::detail {
namespace {

using hdf5_reader::ByteOrder;
using hdf5_reader::Normalization;
using hdf5_reader::TypeClass;
using hdf5_reader::TypeFacts;

constexpr bool kBigEndianHost = std::endian::native == std::endian::big;

// The IEEE 754 formats as HDF5 describes them: sign, exponent and mantissa positions and sizes,
// and the exponent's bias.
struct IeeeLayout {
  std::uint64_t bytes;
  std::uint32_t sign_bit, exponent_bit, exponent_bits, mantissa_bits;
  std::uint64_t bias;
};
constexpr IeeeLayout kBinary32{4, 31, 23, 8, 23, 127};
constexpr IeeeLayout kBinary64{8, 63, 52, 11, 52, 1023};

// Every field must match, because a match lets the bits be reinterpreted as a float or double
// without looking at the fields again. A 4-byte type with another bias goes through float_fields
// instead.
bool is_ieee(const TypeFacts& type, const IeeeLayout& layout) {
  return type.size == layout.bytes && type.precision == 8 * layout.bytes && type.offset == 0 &&
         type.sign_bit == layout.sign_bit && type.exponent_bit == layout.exponent_bit &&
         type.exponent_bits == layout.exponent_bits && type.mantissa_bit == 0 &&
         type.mantissa_bits == layout.mantissa_bits && type.exponent_bias == layout.bias &&
         type.normalization == Normalization::implied;
}

// Builds the value from its most significant byte down, so the result does not depend on the
// host's order: bytes 01 02 give 0x0102 as big-endian and 0x0201 as little-endian. More than 8
// bytes would push the first ones out.
std::uint64_t load_bits(const std::byte* from, std::uint32_t bytes, bool big_endian) {
  std::uint64_t bits = 0;
  if (big_endian) {
    for (std::uint32_t n = 0; n < bytes; ++n)
      bits = bits << 8 | std::to_integer<std::uint64_t>(from[n]);
  } else {
    for (std::uint32_t n = bytes; n-- > 0;)
      bits = bits << 8 | std::to_integer<std::uint64_t>(from[n]);
  }
  return bits;
}

template <typename T>
void store(std::byte* to, T value) {
  // Copied as bytes because the caller's step may leave the target unaligned for T.
  std::memcpy(to, &value, sizeof value);
}

// The targets, each from the widest value of each kind.
// Reals come as double or, from layouts wider than a double, as long double.
struct ToDouble {
  static void from_signed(std::byte* to, std::int64_t v) { store(to, static_cast<double>(v)); }
  static void from_unsigned(std::byte* to, std::uint64_t v) { store(to, static_cast<double>(v)); }
  template <typename Real>
  static void from_real(std::byte* to, Real v) {
    store(to, static_cast<double>(v));
  }
};
struct ToInt64 {
  static constexpr auto kMost = std::numeric_limits<std::int64_t>::max();
  static void from_signed(std::byte* to, std::int64_t v) { store(to, v); }
  static void from_unsigned(std::byte* to, std::uint64_t v) {
    store(to, v > static_cast<std::uint64_t>(kMost) ? kMost : static_cast<std::int64_t>(v));
  }
  template <typename Real>
  static void from_real(std::byte* to, Real v) {
    // This is exact in float, double and long double, whereas the largest int64, 2^63 - 1, would
    // round up to it as a double. Hence the upper test is >=, while -2^63 itself is in range and
    // is left to the cast.
    constexpr Real kBound = 9223372036854775808.0;  // 2^63
    std::int64_t result = 0;
    // NaN fails both comparisons below and would reach the cast, which is undefined for values the
    // integer cannot hold.
    if (std::isnan(v)) {
      result = 0;
    } else if (v >= kBound) {
      result = kMost;
    } else if (v < -kBound) {
      result = std::numeric_limits<std::int64_t>::min();
    } else {
      result = static_cast<std::int64_t>(v);
    }
    store(to, result);
  }
};
struct ToUint8 {
  static void from_signed(std::byte* to, std::int64_t v) {
    store(to, static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v));
  }
  static void from_unsigned(std::byte* to, std::uint64_t v) {
    store(to, static_cast<std::uint8_t>(v > 255 ? 255 : v));
  }
  // The bounds are applied before the cast, which then only cuts the fraction: 254.9 reads as 254.
  template <typename Real>
  static void from_real(std::byte* to, Real v) {
    // NaN and everything at or below zero read as 0.
    store(to, static_cast<std::uint8_t>(!(v > Real{0}) ? Real{0} : v >= Real{255} ? Real{255} : v));
  }
};

// The kind of format is chosen once, outside the loop, so each element costs only its load and its
// store through To. The format must be one that element_format returned, as its ranges are not
// checked again here.
template <typename To>
void convert_to(const ElementFormat& format, const std::byte* from, std::size_t from_step,
                std::byte* to, std::size_t to_step, std::uint64_t count) {
  // Uses up `count`, `from` and `to` by reference, so it can do its work just once in a call; the
  // branches before the last return after it.
  const auto each = [&](auto&& one) {
    for (; count > 0; --count, from += from_step, to += to_step) one(from, to);
  };
  if (format.kind == ElementFormat::Kind::floating) {
    each(
        [&](const std::byte* f, std::byte* t) { To::from_real(t, float_value(format.fields, f)); });
    return;
  }
  // load_bits yields a host integer, so the bit_cast gives the right value whichever order the
  // bytes were stored in.
  if (format.kind == ElementFormat::Kind::ieee) {
    if (format.bytes == 4) {
      each([&](const std::byte* f, std::byte* t) {
        To::from_real(t, std::bit_cast<float>(
                             static_cast<std::uint32_t>(load_bits(f, 4, format.big_endian))));
      });
    } else {
      each([&](const std::byte* f, std::byte* t) {
        To::from_real(t, std::bit_cast<double>(load_bits(f, 8, format.big_endian)));
      });
    }
    return;
  }
  const std::uint32_t precision = format.precision;
  // Shifting a 64-bit value by 64 is undefined, so full precision gets its mask directly.
  const std::uint64_t mask =
      precision >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << precision) - 1;
  // The shift binds before the mask: 0xABC7 with offset 4 and precision 12 gives 0xABC.
  const auto value_of = [&](const std::byte* f) {
    return load_bits(f, format.bytes, format.big_endian) >> format.offset & mask;
  };
  if (!format.is_signed) {
    each([&](const std::byte* f, std::byte* t) { To::from_unsigned(t, value_of(f)); });
    return;
  }
  // The sign bit is the highest significant one; below 64 bits it is spread upward.
  const std::uint64_t sign = std::uint64_t{1} << (precision - 1);
  // For precision 12 the sign is 0x800: 0xFFF becomes 0x7FF - 0x800 = -1, and 0x7FF becomes 0xFFF
  // - 0x800 = 0x7FF. At 64 bits the two operations cancel out.
  each([&](const std::byte* f, std::byte* t) {
    const std::uint64_t bits = value_of(f);
    To::from_signed(t, static_cast<std::int64_t>((bits ^ sign) - sign));
  });
}

}  // namespace

std::size_t target_bytes(Target target) {
  return target == Target::uint8 ? 1 : 8;
}

std::optional<ElementFormat> element_format(const TypeFacts& type) {
  const bool ordered = type.order == ByteOrder::little || type.order == ByteOrder::big;
  ElementFormat format;
  format.big_endian = type.order == ByteOrder::big;
  if (type.type_class == TypeClass::floating) {
    // An IEEE layout whose order is neither little nor big is left to float_fields, since
    // load_bits knows just those two.
    if (ordered && (is_ieee(type, kBinary32) || is_ieee(type, kBinary64))) {
      format.kind = ElementFormat::Kind::ieee;
      format.bytes = static_cast<std::uint32_t>(type.size);
      return format;
    }
    const auto fields = float_fields(type);
    if (!fields) return std::nullopt;
    format.kind = ElementFormat::Kind::floating;
    format.bytes = fields->bytes;
    format.fields = *fields;
    return format;
  }
  if (type.type_class != TypeClass::integer || type.size == 0 || type.size > 8) return std::nullopt;
  // A single byte has no order to give.
  if (!ordered && !(type.order == ByteOrder::none && type.size == 1)) return std::nullopt;
  // The offset is tested first so that the subtraction cannot wrap. In 2 bytes, offset 4 leaves
  // room for 12 bits. Zero precision is refused because convert_to shifts by precision - 1 for
  // signed integers.
  if (type.precision == 0 || type.offset > 8 * type.size ||
      type.precision > 8 * type.size - type.offset) {
    return std::nullopt;
  }
  format.kind = ElementFormat::Kind::integer;
  format.bytes = static_cast<std::uint32_t>(type.size);
  format.is_signed = type.is_signed != 0;
  format.precision = type.precision;
  format.offset = type.offset;
  return format;
}

std::string type_text(const TypeFacts& type) {
  const auto order = [&] {
    switch (type.order) {
      case ByteOrder::little:
        return "little-endian";
      case ByteOrder::big:
        return "big-endian";
      case ByteOrder::none:
        return "of no byte order";
      case ByteOrder::other:
        break;
    }
    return "of another byte order";
  }();
  // The doubled braces come out of this call as {}, the place where the kind of number goes in the
  // second format. That string exists only at run time, so fmt::runtime is needed below.
  const std::string bits = fmt::format("{}-byte {{}}, {}, of {} bits from bit {}", type.size, order,
                                       type.precision, type.offset);
  switch (type.type_class) {
    case TypeClass::integer:
      return fmt::format(fmt::runtime(bits),
                         type.is_signed != 0 ? "signed integers" : "unsigned integers");
    case TypeClass::floating:
      return fmt::format(fmt::runtime(bits), "floating-point numbers") +
             fmt::format(
                 ": sign at bit {}, {} exponent bits from bit {} biased by {}, {} mantissa "
                 "bits from bit {} {}",
                 type.sign_bit, type.exponent_bits, type.exponent_bit, type.exponent_bias,
                 type.mantissa_bits, type.mantissa_bit,
                 type.normalization == Normalization::implied ? "after an implied one"
                                                              : "with their leading one stored");
    case TypeClass::other:
      break;
  }
  return fmt::format(
      "{}-byte elements that are no integers or floating-point numbers of at most "
      "{} bytes",
      type.size, hdf5_reader::kMostElementBytes);
}

// Precision and offset are set for integers only, so `whole` is not asked of floating-point
// formats; an ieee one of 8 bytes has already matched binary64 in full.
bool is_native(const ElementFormat& format, Target target) {
  const bool host_order = format.big_endian == kBigEndianHost || format.bytes == 1;
  const bool whole = format.precision == 8 * format.bytes && format.offset == 0;
  switch (target) {
    case Target::float64:
      return format.kind == ElementFormat::Kind::ieee && format.bytes == 8 && host_order;
    // An unsigned 8-byte integer is not native, because values above 2^63 - 1 must be saturated by
    // ToInt64.
    case Target::int64:
      return format.kind == ElementFormat::Kind::integer && format.bytes == 8 && host_order &&
             format.is_signed && whole;
    // Signed bytes are not native either: ToUint8 must turn their negative values into 0.
    case Target::uint8:
      return format.kind == ElementFormat::Kind::integer && format.bytes == 1 &&
             !format.is_signed && whole;
  }
  return false;
}

// Picks the target's converter once for the whole run. `to_step` must be at least
// target_bytes(target), or each element would overwrite part of its neighbour.
void convert_elements(const ElementFormat& format, Target target, const std::byte* from,
                      std::size_t from_step, std::byte* to, std::size_t to_step,
                      std::uint64_t count) {
  switch (target) {
    case Target::float64:
      return convert_to<ToDouble>(format, from, from_step, to, to_step, count);
    case Target::int64:
      return convert_to<ToInt64>(format, from, from_step, to, to_step, count);
    case Target::uint8:
      return convert_to<ToUint8>(format, from, from_step, to, to_step, count);
  }
}

}  // namespace kel_parsers::resqml::detail
