// std::to_chars in fixed notation without a precision gives the shortest round-trip digits.
#include "kel_helper/float_text.hpp"

#include <array>
#include <charconv>
#include <cmath>

namespace kel_helper {
namespace {

template <typename F>
std::string shortest_positional(F value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // The longest fixed text of a double (the smallest subnormal) needs about 330 characters.
  std::array<char, 512> buffer;
  const auto result =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
  return std::string(buffer.data(), result.ptr);
}

}  // namespace

std::string float_text(double value) {
  return shortest_positional(value);
}

std::string float_text(float value) {
  return shortest_positional(value);
}

}  // namespace kel_helper
