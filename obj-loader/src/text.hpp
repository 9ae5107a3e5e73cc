// Line text helpers shared by the OBJ and MTL grammars: UTF-8 checks and Unicode whitespace.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace obj::text {

[[nodiscard]] bool is_valid_utf8(std::string_view bytes) noexcept;

// Byte length of the whitespace character that starts `text` (Unicode's White_Space set), or
// 0 when `text` starts with anything else.
[[nodiscard]] std::size_t leading_whitespace_length(std::string_view text) noexcept;

// Byte length of the first UTF-8 character of valid `text`; 0 for an empty text.
[[nodiscard]] std::size_t first_character_length(std::string_view text) noexcept;

[[nodiscard]] std::string_view trim_start(std::string_view text) noexcept;
[[nodiscard]] std::string_view trim(std::string_view text) noexcept;

// Splits a line at runs of whitespace; never yields an empty token.
class Tokens {
 public:
  explicit Tokens(std::string_view line) noexcept : rest_(line) {}

  [[nodiscard]] std::optional<std::string_view> next() noexcept;

 private:
  std::string_view rest_;
};

}  // namespace obj::text
