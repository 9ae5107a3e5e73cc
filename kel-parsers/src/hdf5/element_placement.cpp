// Runs placed by plain copies where both sides are contiguous, element by element at their steps
// where not.
#include "element_placement.hpp"

#include <algorithm>
#include <cstring>

#include "hdf5_errors.hpp"

namespace kel_parsers::resqml::detail {
namespace {

// `count` elements of `Size` bytes, `from_step` bytes apart, to `to_step` bytes apart. The fixed
// size lets the compiler make each copy one move.
template <std::size_t Size>
void copy_each(std::byte* to, std::size_t to_step, const std::byte* from, std::size_t from_step,
               std::uint64_t count) {
  for (; count > 0; --count, to += to_step, from += from_step) std::memcpy(to, from, Size);
}

// Takes an element size known only at run time. A `from_step` of 0 reads the same element again
// for each step of the output, which is how `fill` repeats its value.
void copy_each(std::byte* to, std::size_t to_step, const std::byte* from, std::size_t from_step,
               std::uint64_t count, std::size_t size) {
  // Steps equal to the size mean no gaps on either side, so the run is one block: 1000 elements of
  // 8 bytes go as a single copy of 8000.
  if (to_step == size && from_step == size) {
    std::memcpy(to, from, count * size);
    return;
  }
  switch (size) {
    case 1:
      return copy_each<1>(to, to_step, from, from_step, count);
    case 2:
      return copy_each<2>(to, to_step, from, from_step, count);
    case 4:
      return copy_each<4>(to, to_step, from, from_step, count);
    case 8:
      return copy_each<8>(to, to_step, from, from_step, count);
    default:
      for (; count > 0; --count, to += to_step, from += from_step) std::memcpy(to, from, size);
  }
}

kel_geometry::ErrorReport outside() {
  return refusal("A chunk's elements fall outside the read");
}

}  // namespace

Placement::Placement(const ElementFormat& format, Target target, std::span<std::byte> output)
    : format_(format),
      target_(target),
      stored_size_(format.bytes),
      target_size_(target_bytes(target)),
      converts_(!is_native(format, target)),
      output_(output) {}

std::expected<void, kel_geometry::ErrorReport> Placement::add(const std::byte* source,
                                                              std::uint64_t at, Step along) {
  // Only the output's side is checked, and before a pointer into it is formed. The caller must
  // make sure that `source` holds `along.length` elements at their step.
  if (!fits(at, along)) return std::unexpected(outside());
  std::byte* into = output_.data() + at * target_size_;
  if (converts_) {
    convert_elements(format_, target_, source, along.source * stored_size_, into,
                     along.output * target_size_, along.length);
  } else {
    copy_each(into, along.output * target_size_, source, along.source * stored_size_, along.length,
              target_size_);
  }
  return {};
}

std::expected<void, kel_geometry::ErrorReport> Placement::fill(std::span<const std::byte> value,
                                                               std::uint64_t at, Step along) {
  if (!fits(at, along)) return std::unexpected(outside());
  std::byte* into = output_.data() + at * target_size_;
  // Zero bytes look alike at every element size, so a zero value can be set bytewise. That holds
  // only for an output step of 1, since a wider step has elements between that belong to other
  // runs.
  const bool zero =
      std::all_of(value.begin(), value.end(), [](std::byte b) { return b == std::byte{0}; });
  if (zero && along.output == 1) {
    std::memset(into, 0, along.length * target_size_);
    return {};
  }
  copy_each(into, along.output * target_size_, value.data(), 0, along.length, target_size_);
  return {};
}

// Counted in elements of the target, not bytes. An empty run may start right at the output's end,
// as it writes nothing.
bool Placement::fits(std::uint64_t at, const Step& along) const {
  const std::uint64_t elements = output_.size() / target_size_;
  if (along.length == 0) return at <= elements;
  // A step of 0 would divide by zero below, and `at` below `elements` keeps the subtraction there
  // from wrapping.
  if (along.output == 0 || at >= elements) return false;
  // Dividing avoids a product that could overflow. With 10 elements, `at` 4 and step 2, (10 - 1 -
  // 4) / 2 is 2, so length 3 fits (elements 4, 6 and 8) and length 4 does not.
  return along.length - 1 <= (elements - 1 - at) / along.output;
}

}  // namespace kel_parsers::resqml::detail
