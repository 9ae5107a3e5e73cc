// The reader's own element conversions, pinned to HDF5's: every stored type the reader converts,
// as the library describes it, converted by the library (H5Tconvert) and by the reader to each
// type arrays are read as, element by element over edge values and random bits.
#include "element_format.hpp"

#include <gtest/gtest.h>
#include <hdf5.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <typeinfo>
#include <vector>

#include "float_types.hpp"
#include "reader/type_facts.hpp"

namespace kel_parsers::resqml::detail {
namespace {

struct PinnedType {
  const char* name;
  hid_t type;  // owned by the test
};

hid_t with_bits(hid_t base, std::size_t precision, std::size_t offset) {
  const hid_t type = H5Tcopy(base);
  EXPECT_GE(H5Tset_precision(type, precision), 0);
  EXPECT_GE(H5Tset_offset(type, offset), 0);
  return type;
}

hid_t enumeration(hid_t base) {
  const hid_t type = H5Tenum_create(base);
  for (const std::int64_t value : {0, 1}) {
    std::array<std::byte, 8> bytes{};
    std::memcpy(bytes.data(), &value, sizeof value);
    EXPECT_GE(H5Tconvert(H5T_NATIVE_INT64, base, 1, bytes.data(), nullptr, H5P_DEFAULT), 0);
    EXPECT_GE(H5Tenum_insert(type, value == 0 ? "FALSE" : "TRUE", bytes.data()), 0);
  }
  return type;
}

std::vector<PinnedType> pinned_types() {
  return {
      {"i8", H5Tcopy(H5T_STD_I8LE)},
      {"u8", H5Tcopy(H5T_STD_U8LE)},
      {"i16 big-endian", H5Tcopy(H5T_STD_I16BE)},
      {"u16", H5Tcopy(H5T_STD_U16LE)},
      {"i32", H5Tcopy(H5T_STD_I32LE)},
      {"i32 big-endian", H5Tcopy(H5T_STD_I32BE)},
      {"u32 big-endian", H5Tcopy(H5T_STD_U32BE)},
      {"i64", H5Tcopy(H5T_STD_I64LE)},
      {"i64 big-endian", H5Tcopy(H5T_STD_I64BE)},
      {"u64", H5Tcopy(H5T_STD_U64LE)},
      {"u64 big-endian", H5Tcopy(H5T_STD_U64BE)},
      {"i32 big-endian, 12 bits from bit 4", with_bits(H5T_STD_I32BE, 12, 4)},
      {"u32, 20 bits from bit 9", with_bits(H5T_STD_U32LE, 20, 9)},
      {"i64, 60 bits from bit 2", with_bits(H5T_STD_I64LE, 60, 2)},
      {"u16 big-endian, 3 bits from bit 13", with_bits(H5T_STD_U16BE, 3, 13)},
      {"i8, 5 bits from bit 1", with_bits(H5T_STD_I8LE, 5, 1)},
      {"f32", H5Tcopy(H5T_IEEE_F32LE)},
      {"f32 big-endian", H5Tcopy(H5T_IEEE_F32BE)},
      {"f64", H5Tcopy(H5T_IEEE_F64LE)},
      {"f64 big-endian", H5Tcopy(H5T_IEEE_F64BE)},
      {"f16", test::float_type(H5T_IEEE_F32LE, test::kBinary16)},
      {"f16 big-endian", test::float_type(H5T_IEEE_F32BE, test::kBinary16)},
      {"20-bit floats, big-endian", test::float_type(H5T_IEEE_F32BE, test::kTwentyBits)},
      {"20-bit floats", test::float_type(H5T_IEEE_F32LE, test::kTwentyBits)},
      {"doubles of 44 bits", test::float_type(H5T_IEEE_F64LE, test::kFortyFourBits)},
      {"doubles of 44 bits, big-endian", test::float_type(H5T_IEEE_F64BE, test::kFortyFourBits)},
      {"f32 padded to 8 bytes", test::float_type(H5T_IEEE_F32LE, test::kPaddedBinary32)},
      {"long double", H5Tcopy(H5T_NATIVE_LDOUBLE)},
      {"h5py's booleans: an enumeration over i8", enumeration(H5T_STD_I8LE)},
      {"an enumeration over u16 big-endian", enumeration(H5T_STD_U16BE)},
  };
}

// Stored elements of `type`: the edge values of its class written by the library, then random
// bits (which for floating-point types hold NaNs, infinities and subnormal numbers).
std::vector<std::byte> elements_of(hid_t type) {
  const std::size_t size = H5Tget_size(type);
  std::vector<double> edges = {0.0,
                               -0.0,
                               1.0,
                               -1.0,
                               1.5,
                               -2.9,
                               254.9,
                               255.0,
                               255.5,
                               256.0,
                               -0.5,
                               127.0,
                               128.0,
                               -128.0,
                               -129.0,
                               65535,
                               70000,
                               -70000,
                               3e9,
                               -3e9,
                               1e20,
                               -1e20,
                               1e300,
                               -1e300,
                               NAN,
                               INFINITY,
                               -INFINITY,
                               9007199254740993.0,
                               9223372036854774784.0,
                               -9223372036854775808.0,
                               18446744073709549568.0};
  std::vector<std::byte> stored;
  for (const double edge : edges) {
    std::vector<std::byte> element(std::max<std::size_t>(size, sizeof(double)));
    std::memcpy(element.data(), &edge, sizeof edge);
    // Values out of the type's range arrive saturated, which is an edge too.
    H5Tconvert(H5T_NATIVE_DOUBLE, type, 1, element.data(), nullptr, H5P_DEFAULT);
    stored.insert(stored.end(), element.begin(), element.begin() + static_cast<long>(size));
  }
  std::mt19937_64 random(size);
  for (std::size_t n = 0; n < 4096 * size; ++n) {
    stored.push_back(static_cast<std::byte>(random()));
  }
  return stored;
}

template <typename T>
hid_t native() {
  if constexpr (std::is_same_v<T, double>) return H5T_NATIVE_DOUBLE;
  if constexpr (std::is_same_v<T, std::int64_t>) return H5T_NATIVE_INT64;
  return H5T_NATIVE_UINT8;
}

// Where the library's answer is C's undefined conversion of a value out of the target's range
// (its conversions of native floating-point numbers cast NaN and 2^63 to an integer as they
// are), or where its two conversions of the same values disagree (unsigned 64-bit integers above
// 2^63 - 1 saturate to int64 in native order, but wrap around from big-endian files): the reader
// gives 0 for NaN and saturates.
template <typename T>
bool library_decides(const PinnedType& pinned, const ElementFormat& format,
                     const std::byte* element) {
  if constexpr (std::is_same_v<T, std::int64_t>) {
    if (format.kind == ElementFormat::Kind::floating) {
      // This machine's long double, converted as it is; other layouts through the library's
      // field-by-field conversion, which sets wrong high bits of 64-bit integers from negative
      // numbers (-1 reads as 0x800000ffffffffff): the reader gives them as it gives doubles.
      std::array<std::byte, 16> bytes{};
      std::memcpy(bytes.data(), element, format.bytes);
      long double value = 0;
      if (format.fields.host_long_double) {
        std::memcpy(&value, bytes.data(), sizeof value);
      } else {
        EXPECT_GE(
            H5Tconvert(pinned.type, H5T_NATIVE_LDOUBLE, 1, bytes.data(), nullptr, H5P_DEFAULT), 0);
        std::memcpy(&value, bytes.data(), sizeof value);
        return !(value < 0);
      }
      return !std::isnan(value) && value < 9223372036854775808.0L;
    }
    if (format.kind == ElementFormat::Kind::ieee && !format.big_endian) {
      double value = 0;
      if (format.bytes == 4) {
        float narrow = 0;
        std::memcpy(&narrow, element, sizeof narrow);
        value = narrow;
      } else {
        std::memcpy(&value, element, sizeof value);
      }
      return !std::isnan(value) && value < 9223372036854775808.0;
    }
    if (format.kind == ElementFormat::Kind::integer && !format.is_signed && format.bytes == 8 &&
        format.big_endian) {
      return (std::to_integer<unsigned>(element[0]) & 0x80u) == 0;
    }
  }
  return true;
}

template <typename T>
void expect_converted_alike(const PinnedType& pinned) {
  const auto format = element_format(hdf5_reader::facts_of(pinned.type));
  ASSERT_TRUE(format) << pinned.name;
  const std::size_t size = H5Tget_size(pinned.type);
  const std::vector<std::byte> stored = elements_of(pinned.type);
  const std::size_t count = stored.size() / size;
  std::vector<std::byte> converted(count * std::max(size, sizeof(T)));
  std::copy(stored.begin(), stored.end(), converted.begin());
  ASSERT_GE(H5Tconvert(pinned.type, native<T>(), count, converted.data(), nullptr, H5P_DEFAULT), 0)
      << pinned.name;
  std::vector<T> ours(count);
  convert_elements(*format, target_of<T>(), stored.data(), size,
                   reinterpret_cast<std::byte*>(ours.data()), sizeof(T), count);
  int mismatches = 0;
  for (std::size_t n = 0; n < count && mismatches < 5; ++n) {
    const std::byte* element = stored.data() + n * size;
    if (!library_decides<T>(pinned, *format, element)) continue;
    T library;
    std::memcpy(&library, converted.data() + n * sizeof(T), sizeof(T));
    const bool alike = [&] {
      if constexpr (std::is_same_v<T, double>) {
        return std::isnan(library)
                   ? std::isnan(ours[n])
                   : std::bit_cast<std::uint64_t>(library) == std::bit_cast<std::uint64_t>(ours[n]);
      } else {
        return library == ours[n];
      }
    }();
    if (!alike) {
      ++mismatches;
      ADD_FAILURE() << pinned.name << " to " << sizeof(T) << "-byte " << typeid(T).name()
                    << ", element " << n << ": the library gives " << +library << ", the reader "
                    << +ours[n];
    }
  }
}

TEST(ElementFormats, ConvertAsTheLibraryConverts) {
  H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
  for (const PinnedType& pinned : pinned_types()) {
    expect_converted_alike<double>(pinned);
    expect_converted_alike<std::int64_t>(pinned);
    expect_converted_alike<std::uint8_t>(pinned);
    H5Tclose(pinned.type);
  }
}

TEST(ElementFormats, TypesWithoutConversionsAreNone) {
  const hid_t text = H5Tcopy(H5T_C_S1);
  H5Tset_size(text, 8);
  const hsize_t wide[1] = {hsize_t{1} << 28};
  const hid_t array = H5Tarray_create2(H5T_NATIVE_DOUBLE, 1, wide);
  const hid_t opaque = H5Tcreate(H5T_OPAQUE, 4);
  const hid_t compound = H5Tcreate(H5T_COMPOUND, 8);
  H5Tinsert(compound, "x", 0, H5T_NATIVE_DOUBLE);
  const hid_t bits = H5Tcopy(H5T_STD_B32LE);
  const hid_t vax = H5Tcopy(H5T_VAX_F64);
  // More significant bits than a long double holds.
  const hid_t quadruple = H5Tcopy(H5T_IEEE_F64LE);
  H5Tset_size(quadruple, 16);
  H5Tset_precision(quadruple, 128);
  H5Tset_fields(quadruple, 127, 112, 15, 0, 112);
  H5Tset_ebias(quadruple, 16383);
  for (const hid_t type : {text, array, opaque, compound, bits, vax, quadruple}) {
    EXPECT_FALSE(element_format(hdf5_reader::facts_of(type))) << H5Tget_class(type);
    H5Tclose(type);
  }
}

}  // namespace
}  // namespace kel_parsers::resqml::detail
