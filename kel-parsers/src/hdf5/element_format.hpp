// Stored elements converted to the types arrays are read as (double, std::int64_t, std::uint8_t)
// by the reader's own code, as HDF5's conversions convert them: integers of one to eight bytes
// in either byte order, signed or not, with any precision and offset, and floating-point numbers
// of any layout whose values a long double holds (float_fields.hpp) in either byte order.
// Out-of-range values saturate at the target's bounds, fractions are cut toward zero, and NaN reads
// as 0 as an integer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "float_fields.hpp"
#include "reader/reader_protocol.hpp"

namespace kel_parsers::resqml::detail {

enum class Target { float64, int64, uint8 };

template <typename T>
constexpr Target target_of();
template <>
constexpr Target target_of<double>() {
  return Target::float64;
}
template <>
constexpr Target target_of<std::int64_t>() {
  return Target::int64;
}
template <>
constexpr Target target_of<std::uint8_t>() {
  return Target::uint8;
}

[[nodiscard]] std::size_t target_bytes(Target target);

struct ElementFormat {
  // ieee: IEEE binary32 and binary64, read as this machine's float and double; floating: any
  // other floating-point layout, read field by field.
  enum class Kind { integer, ieee, floating };
  Kind kind = Kind::integer;
  std::uint32_t bytes = 0;
  bool big_endian = false;
  bool is_signed = false;       // integers
  std::uint32_t precision = 0;  // integers: their significant bits
  std::uint32_t offset = 0;     // integers: the lowest of them
  FloatFields fields;           // floating
};

// The format of a stored type the reader converts; none for any other, which has "no conversion
// paths found".
[[nodiscard]] std::optional<ElementFormat> element_format(const hdf5_reader::TypeFacts& type);

// The stored type as refusals name it: "2-byte floating-point numbers, little-endian, of 16 bits
// from bit 0: sign at bit 15, 5 exponent bits from bit 10 biased by 15, 10 mantissa bits from
// bit 0 after an implied one".
[[nodiscard]] std::string type_text(const hdf5_reader::TypeFacts& type);

// Whether the stored elements are already the target's own, to be copied as they are.
[[nodiscard]] bool is_native(const ElementFormat& format, Target target);

// Converts `count` elements from `from`, `from_step` bytes apart, to `to`, `to_step` bytes apart.
void convert_elements(const ElementFormat& format, Target target, const std::byte* from,
                      std::size_t from_step, std::byte* to, std::size_t to_step,
                      std::uint64_t count);

}  // namespace kel_parsers::resqml::detail
