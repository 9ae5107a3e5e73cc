// Bytes as lower-case hexadecimal text, the form in which scenario files and record files carry
// raw messages.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kel_testing {

[[nodiscard]] std::string to_hex(std::string_view bytes);
// None for text of odd length or with a character that is no hexadecimal digit.
[[nodiscard]] std::optional<std::string> from_hex(std::string_view text);

}  // namespace kel_testing
