// Overflow-checked counting on the compiler's overflow builtins.
#include "kel_helper/numeric.hpp"

#include <limits>

namespace kel_helper {

// Does 64-bit counting without silent wrap-around. The checked forms report overflow as an empty
// optional, and the saturating forms build on them by replacing that empty result with the largest
// value.
std::optional<std::uint64_t> checked_mul(std::uint64_t a, std::uint64_t b) {
  std::uint64_t result = 0;
  // The builtin returns true on overflow and leaves the wrapped value in `result`, which is
  // dropped here.
  if (__builtin_mul_overflow(a, b, &result)) return std::nullopt;
  return result;
}

std::optional<std::uint64_t> checked_add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t result = 0;
  if (__builtin_add_overflow(a, b, &result)) return std::nullopt;
  return result;
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return checked_add(a, b).value_or(std::numeric_limits<std::uint64_t>::max());
}

std::uint64_t saturating_multiply(std::uint64_t a, std::uint64_t b) {
  return checked_mul(a, b).value_or(std::numeric_limits<std::uint64_t>::max());
}

std::uint64_t abs_diff(std::int64_t a, std::int64_t b) {
  // Unsigned subtraction wraps modulo 2^64, which gives the exact distance in both orders.
  const auto ua = static_cast<std::uint64_t>(a);
  const auto ub = static_cast<std::uint64_t>(b);
  // For a = -3 and b = 5, ua is 2^64 - 3, so ub - ua wraps to 8; subtracting as signed could
  // overflow.
  return a >= b ? ua - ub : ub - ua;
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> vec_into_pair(
    std::vector<std::uint64_t> values) {
  if (values.size() != 2) return std::nullopt;
  return std::pair{values[0], values[1]};
}

}  // namespace kel_helper
