// The scale-offset filter's parameters and chunks, from HDF5's definition of the filter. Its 20
// stored parameters: the scale type (0 decimal scaling of floating-point numbers, 1 exponent
// scaling, 2 integers) and factor (the decimal power, or an integer's fixed bits, 0 or less for
// bits the writer finds itself), the elements of a chunk, the type's class (0 integer, 1
// floating-point), size, sign (0 none, 1 two's complement) and byte order (0 little-endian, 1
// big-endian), whether a fill value is defined, and the fill value's bytes from the least
// significant, four to a parameter. A chunk starts with a header of 21 bytes: the bits of each
// value (4 bytes, little-endian), the size of the minimum (1 byte) and the minimum (little-endian,
// in the bytes that size gives); the values follow, packed. A value of all ones stands for the
// fill value where one is defined.
#include "scale_offset_filter.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <string_view>
#include <type_traits>

#include "chunk_refusals.hpp"
#include "kel_parsers/resqml/overwritten_memory.hpp"
#include "packed_bits.hpp"

namespace kel_parsers::resqml::detail {
namespace {

constexpr std::string_view kScaleOffsetName = "scale-offset";
constexpr std::size_t kScaleOffsetParameters = 20;
constexpr std::size_t kScaleOffsetHeaderBytes = 21;

enum Parameter : std::size_t {
  kScaleType,
  kScaleFactor,
  kElements,
  kClass,
  kSize,
  kSign,
  kByteOrder,
  kFillDefined,
  kFillValue,
};
enum ScaleType : unsigned { kDecimalScale = 0, kExponentScale = 1, kIntegers = 2 };

bool integer_size(unsigned size) {
  return size == 1 || size == 2 || size == 4 || size == 8;
}

std::uint64_t fill_bits(std::span<const unsigned> parameters, unsigned size) {
  std::uint64_t bits = 0;
  for (unsigned n = 0; n < size; ++n) {
    const std::uint64_t byte = parameters[kFillValue + n / 4] >> (8 * (n % 4)) & 0xffu;
    bits |= byte << (8 * n);
  }
  return bits;
}

// A floating-point value stored as an integer distance scaled by 10 to the power `scale` from the
// chunk's minimum (whose bits the header holds), computed in the value's own type as the writer's
// library computes it.
template <typename Float, typename Integer>
class Descaling {
  using Bits = std::conditional_t<sizeof(Float) == 4, std::uint32_t, std::uint64_t>;

 public:
  Descaling(std::uint64_t minimum_bits, int scale)
      : divisor_(std::pow(Float{10}, static_cast<Float>(scale))),
        minimum_(std::bit_cast<Float>(static_cast<Bits>(minimum_bits))) {}
  std::uint64_t operator()(std::uint64_t stored) const {
    return std::bit_cast<Bits>(static_cast<Float>(static_cast<Integer>(stored)) / divisor_ +
                               minimum_);
  }

 private:
  Float divisor_;
  Float minimum_;
};

// Writes each element `value` gives for a stored number, the fill value for the marker of all ones.
template <typename Value>
void unpack_values(const ScaleOffsetLayout& layout, std::string_view packed, unsigned bits,
                   const Value& value, char* to) {
  PackedBits stored(packed);
  const std::uint64_t marker = (std::uint64_t{1} << bits) - 1;
  for (std::uint64_t n = 0; n < layout.elements; ++n, to += layout.size) {
    const std::uint64_t number = bits == 0 ? 0 : stored.take(bits);
    const std::uint64_t element = layout.fill && number == marker ? *layout.fill : value(number);
    store_number(to, element, layout.size, layout.big_endian);
  }
}

}  // namespace

std::expected<ScaleOffsetLayout, kel_geometry::ErrorReport> scale_offset_layout(
    std::span<const unsigned> parameters, std::uint64_t chunk_elements, std::uint64_t chunk_bytes,
    const std::string& path) {
  const auto unread = [&](std::string what) {
    return std::unexpected(unread_settings(path, kScaleOffsetName, what));
  };
  if (parameters.size() != kScaleOffsetParameters)
    return unread(fmt::format("{} parameters", parameters.size()));
  ScaleOffsetLayout layout;
  layout.size = parameters[kSize];
  const unsigned scale = parameters[kScaleType];
  if (parameters[kClass] == 1) {
    layout.floating = true;
    if (layout.size != 4 && layout.size != 8) {
      return unread(fmt::format("{}-byte floating-point numbers", layout.size));
    }
    if (scale == kExponentScale) return unread("exponent scaling");
    if (scale != kDecimalScale) return unread(fmt::format("scale type {}", scale));
    layout.decimal_scale = static_cast<int>(parameters[kScaleFactor]);
  } else if (parameters[kClass] == 0) {
    if (!integer_size(layout.size)) return unread(fmt::format("{}-byte integers", layout.size));
    if (scale != kIntegers) return unread(fmt::format("scale type {} for integers", scale));
    // Fixed bits of 0 or less leave them to the writer, which stores each chunk's in its header.
    // More than the integer has are a setting the library takes but cannot apply: it stores every
    // chunk without the filter, and says so in the chunk's filter mask.
    const auto fixed_bits = static_cast<int>(parameters[kScaleFactor]);
    layout.stored_whole = fixed_bits == static_cast<int>(layout.size * 8);
    if (parameters[kSign] > 1) return unread(fmt::format("sign {}", parameters[kSign]));
  } else {
    return unread(fmt::format("type class {}", parameters[kClass]));
  }
  if (parameters[kByteOrder] > 1) {
    return unread(fmt::format("byte order {}", parameters[kByteOrder]));
  }
  layout.big_endian = parameters[kByteOrder] == 1;
  if (parameters[kFillDefined] > 1) {
    return unread(fmt::format("fill value flag {}", parameters[kFillDefined]));
  }
  if (parameters[kFillDefined] == 1) layout.fill = fill_bits(parameters, layout.size);
  layout.elements = parameters[kElements];
  if (layout.elements != chunk_elements || layout.elements * layout.size != chunk_bytes) {
    return unread(fmt::format("{} numbers of {} bytes in chunks of {} bytes", layout.elements,
                              layout.size, chunk_bytes));
  }
  return layout;
}

std::expected<void, kel_geometry::ErrorReport> unpack_scale_offset(const ScaleOffsetLayout& layout,
                                                                   const std::string& stored,
                                                                   std::string& elements,
                                                                   const std::string& path) {
  if (stored.size() < kScaleOffsetHeaderBytes) {
    return std::unexpected(
        chunk_too_short(path, stored.size(), "scale-offset header", kScaleOffsetHeaderBytes));
  }
  const auto byte = [&](std::size_t at) {
    return static_cast<std::uint64_t>(static_cast<unsigned char>(stored[at]));
  };
  std::uint64_t bits = 0;
  for (std::size_t n = 0; n < 4; ++n) bits |= byte(n) << (8 * n);
  std::uint64_t minimum = 0;
  const std::size_t minimum_bytes = std::min<std::uint64_t>(byte(4), 8);
  for (std::size_t n = 0; n < minimum_bytes; ++n) minimum |= byte(5 + n) << (8 * n);

  const unsigned element_bits = layout.size * 8;
  if (bits > element_bits) {
    return std::unexpected(cannot_decompress(
        path, fmt::format("its scale-offset header gives {} bits a value for {}-byte numbers", bits,
                          layout.size)));
  }
  const std::string_view values = std::string_view(stored).substr(kScaleOffsetHeaderBytes);
  const std::uint64_t needed = bits == element_bits ? layout.elements * layout.size
                                                    : *PackedBits::bytes_for(layout.elements, bits);
  if (values.size() < needed) {
    return std::unexpected(chunk_too_short(path, stored.size(), "scale-offset header and values",
                                           kScaleOffsetHeaderBytes + needed));
  }
  resize_for_overwrite(elements, layout.elements * layout.size);
  char* to = elements.data();
  if (bits == element_bits) {
    // Elements the writer could not narrow, in its own memory's byte order: little-endian on
    // every platform HDF5 runs on today, as HDF5 itself assumes when it reads them back.
    for (std::uint64_t n = 0; n < layout.elements; ++n, to += layout.size) {
      std::uint64_t element = 0;
      for (unsigned b = 0; b < layout.size; ++b) {
        element |= byte(kScaleOffsetHeaderBytes + n * layout.size + b) << (8 * b);
      }
      store_number(to, element, layout.size, layout.big_endian);
    }
    return {};
  }
  const auto width = static_cast<unsigned>(bits);
  if (!layout.floating) {
    // The sum wraps within the element's bits, for signed integers too (two's complement).
    unpack_values(
        layout, values, width, [&](std::uint64_t n) { return n + minimum; }, to);
  } else if (layout.size == 4) {
    unpack_values(layout, values, width,
                  Descaling<float, std::int32_t>(minimum, layout.decimal_scale), to);
  } else {
    unpack_values(layout, values, width,
                  Descaling<double, std::int64_t>(minimum, layout.decimal_scale), to);
  }
  return {};
}

}  // namespace kel_parsers::resqml::detail
