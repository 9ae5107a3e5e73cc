// Byte strings written as hexadecimal in tests, the way wire examples are usually given.
#pragma once

#include <string>
#include <string_view>

namespace kel_network::testing {

// "12 03 61" -> the three bytes; blanks are ignored.
std::string from_hex(std::string_view hex);
// The bytes as upper-case pairs separated by blanks.
std::string to_hex(std::string_view bytes);

// Field builders for hand-made replies: key, then value.
std::string varint(unsigned long long value);
std::string field_varint(unsigned tag, unsigned long long value);
std::string field_bytes(unsigned tag, std::string_view body);

}  // namespace kel_network::testing
