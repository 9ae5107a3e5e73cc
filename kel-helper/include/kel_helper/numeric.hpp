// Small numeric helpers for sizes and counts that come from untrusted input.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace kel_helper {

// Products and sums of counts; none when the result does not fit 64 bits.
[[nodiscard]] std::optional<std::uint64_t> checked_mul(std::uint64_t a, std::uint64_t b);
[[nodiscard]] std::optional<std::uint64_t> checked_add(std::uint64_t a, std::uint64_t b);

// Sums and products of counts and sizes held at the largest value where they would pass it: a
// bound made of them then bounds everything.
[[nodiscard]] std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b);
[[nodiscard]] std::uint64_t saturating_multiply(std::uint64_t a, std::uint64_t b);

// |a - b| of two signed values, exact for every pair (the difference always fits unsigned).
std::uint64_t abs_diff(std::int64_t a, std::int64_t b);

// Reservations made from counts a file announces are capped at this many bytes: the count is
// a hint, the vector still grows as far as the data really goes.
inline constexpr std::uint64_t reservation_byte_cap = std::uint64_t{16} << 20;

template <typename T>
void reserve_hint(std::vector<T>& values, std::uint64_t additional) {
  constexpr std::uint64_t cap = std::max<std::uint64_t>(1, reservation_byte_cap / sizeof(T));
  const std::uint64_t wanted = std::min(additional, cap);
  values.reserve(values.size() + static_cast<std::size_t>(wanted));
}

// The two elements of a vector that holds exactly two; none otherwise. The vector is used up.
std::optional<std::pair<std::uint64_t, std::uint64_t>> vec_into_pair(
    std::vector<std::uint64_t> values);

}  // namespace kel_helper
