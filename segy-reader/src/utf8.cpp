// UTF-8 validation with the standard error texts, and lossy decoding.
#include "utf8.hpp"

#include <fmt/format.h>

namespace segy::detail {
namespace {

// Walks bytes one UTF-8 sequence at a time. check_sequence judges the sequence at a position;
// find_utf8_error stops at its first error, while decode_utf8_lossy writes a replacement and goes
// on. An error without a length means that the input ended inside a sequence that was valid so
// far.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool is_continuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// Checks the sequence that starts at `at`. Returns its length when valid, or the error.
struct Step {
  std::size_t length = 0;
  std::optional<Utf8Error> error;
};

// Needs `at` to lie inside `bytes`, since the first byte is read unchecked.
Step check_sequence(std::span<const unsigned char> bytes, std::size_t at) {
  const unsigned char first = bytes[at];
  if (first < 0x80) return {1, std::nullopt};
  const auto invalid = [&](std::size_t length) { return Step{0, Utf8Error{at, length}}; };
  const auto incomplete = [&] { return Step{0, Utf8Error{at, std::nullopt}}; };
  const auto byte = [&](std::size_t i) -> std::optional<unsigned char> {
    if (at + i >= bytes.size()) return std::nullopt;
    return bytes[at + i];
  };

  std::size_t width = 0;
  // Some first bytes narrow the second: after E0 and F0 lower values would be overlong forms,
  // after ED higher ones would be surrogates, and after F4 they would pass U+10FFFF.
  unsigned char second_low = 0x80;
  unsigned char second_high = 0xBF;
  if (first >= 0xC2 && first <= 0xDF) {
    width = 2;
  } else if (first >= 0xE0 && first <= 0xEF) {
    width = 3;
    if (first == 0xE0) second_low = 0xA0;
    if (first == 0xED) second_high = 0x9F;
  } else if (first >= 0xF0 && first <= 0xF4) {
    width = 4;
    if (first == 0xF0) second_low = 0x90;
    if (first == 0xF4) second_high = 0x8F;
  } else {
    return invalid(1);
  }
  const auto second = byte(1);
  if (!second) return incomplete();
  // Only the first byte is given up; the second is judged again as a possible start.
  if (*second < second_low || *second > second_high) return invalid(1);
  for (std::size_t i = 2; i < width; ++i) {
    const auto next = byte(i);
    if (!next) return incomplete();
    // In E2 82 41 the third byte fails at i = 2, so two bytes are invalid and the 41 survives as
    // "A".
    if (!is_continuation(*next)) return invalid(i);
  }
  return {width, std::nullopt};
}

}  // namespace

std::string Utf8Error::message() const {
  if (error_length) {
    return fmt::format("invalid utf-8 sequence of {} bytes from index {}", *error_length,
                       valid_up_to);
  }
  return fmt::format("incomplete utf-8 byte sequence from index {}", valid_up_to);
}

std::optional<Utf8Error> find_utf8_error(std::span<const unsigned char> bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    const Step step = check_sequence(bytes, at);
    if (step.error) return step.error;
    at += step.length;
  }
  return std::nullopt;
}

std::string decode_utf8_lossy(std::span<const unsigned char> bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    const Step step = check_sequence(bytes, at);
    if (!step.error) {
      text.append(reinterpret_cast<const char*>(bytes.data() + at), step.length);
      at += step.length;
      continue;
    }
    text += kReplacement;
    // An error length is at least 1, so the loop always advances. An incomplete end becomes one
    // replacement.
    at = step.error->error_length ? at + *step.error->error_length : bytes.size();
  }
  return text;
}

std::size_t count_code_points(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text) count += is_continuation(static_cast<unsigned char>(c)) ? 0 : 1;
  return count;
}

}  // namespace segy::detail
