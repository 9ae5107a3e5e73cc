// Floating-point numbers of any layout HDF5 describes: a sign bit, an exponent and a mantissa at
// their bit positions, the exponent's bias, whether the mantissa's leading one is implied or
// stored, in little- or big-endian bytes. IEEE binary16, n-bit packed floats, the x87's 80-bit
// numbers and doubles narrowed to fewer mantissa bits are all such layouts; HDF5 converts them
// bit field by bit field, and so does the reader, exactly where the target holds the value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "reader/reader_protocol.hpp"

namespace kel_parsers::resqml::detail {

struct FloatFields {
  std::uint32_t bytes = 0;
  bool big_endian = false;
  std::uint32_t sign_bit = 0;
  std::uint32_t exponent_bit = 0;
  std::uint32_t exponent_bits = 0;
  std::uint32_t mantissa_bit = 0;
  std::uint32_t mantissa_bits = 0;
  std::uint64_t bias = 0;
  bool implied_one = true;        // else the mantissa's highest bit is stored
  bool host_long_double = false;  // the layout of this machine's long double, read as it is
};

// The fields of a floating-point type whose every value a long double holds exactly: at most 16
// bytes in a byte order, fields inside its significant bits that do not overlap, an exponent of
// at most 15 bits and at most 64 significant bits, an implied one counted; none for any other.
[[nodiscard]] std::optional<FloatFields> float_fields(const hdf5_reader::TypeFacts& type);

// The value of the element at `from`: zeros, subnormal numbers, infinities and NaNs as the
// exponent and mantissa say.
[[nodiscard]] long double float_value(const FloatFields& fields, const std::byte* from);

}  // namespace kel_parsers::resqml::detail
