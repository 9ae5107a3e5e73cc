// Floating-point types of layouts other than IEEE binary32 and binary64, built through the HDF5
// library's own calls.
#pragma once

#include <gtest/gtest.h>
#include <hdf5.h>

#include <cstddef>

namespace kel_parsers::resqml::test {

// A floating-point type of `base`'s byte order laid out in `size` bytes as the fields say, as the
// library's calls build one (the HDF5 user guide's order of them).
struct FloatLayout {
  std::size_t sign, exponent, exponent_bits, mantissa, mantissa_bits;
  std::size_t offset, precision, size, bias;
};
inline hid_t float_type(hid_t base, const FloatLayout& layout) {
  const hid_t type = H5Tcopy(base);
  EXPECT_GE(H5Tset_fields(type, layout.sign, layout.exponent, layout.exponent_bits, layout.mantissa,
                          layout.mantissa_bits),
            0);
  EXPECT_GE(H5Tset_offset(type, layout.offset), 0);
  EXPECT_GE(H5Tset_precision(type, layout.precision), 0);
  EXPECT_GE(H5Tset_size(type, layout.size), 0);
  EXPECT_GE(H5Tset_ebias(type, layout.bias), 0);
  return type;
}

inline constexpr FloatLayout kBinary16{15, 10, 5, 0, 10, 0, 16, 2, 15};
// The user guide's n-bit example: 20 bits from bit 7 of 4 bytes.
inline constexpr FloatLayout kTwentyBits{26, 20, 6, 7, 13, 7, 20, 4, 31};
// A double's exponent and the top 32 bits of its mantissa: 44 bits from bit 12.
inline constexpr FloatLayout kFortyFourBits{55, 44, 11, 12, 32, 12, 44, 8, 1023};
// Single precision in the low half of 8 bytes.
inline constexpr FloatLayout kPaddedBinary32{31, 23, 8, 0, 23, 0, 32, 8, 127};

}  // namespace kel_parsers::resqml::test
