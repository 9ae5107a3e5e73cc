// UTF-8 validation with the standard error texts, and lossy decoding.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>

namespace segy::detail {

struct Utf8Error {
  std::size_t valid_up_to;
  // Length of the invalid sequence; empty when the input ends inside a sequence.
  std::optional<std::size_t> error_length;

  // "invalid utf-8 sequence of 1 bytes from index 3", "incomplete utf-8 byte sequence from
  // index 8"
  std::string message() const;
};

// The first error in `bytes`, or nothing when they are valid UTF-8.
std::optional<Utf8Error> find_utf8_error(std::span<const unsigned char> bytes);

// The bytes as UTF-8 text with every invalid sequence replaced by U+FFFD.
std::string decode_utf8_lossy(std::span<const unsigned char> bytes);

// The number of code points of valid UTF-8 text.
std::size_t count_code_points(std::string_view text);

}  // namespace segy::detail
