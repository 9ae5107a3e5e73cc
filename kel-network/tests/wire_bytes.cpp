// Hexadecimal and hand-made wire fields for tests.
#include "wire_bytes.hpp"

#include <fmt/format.h>

#include <stdexcept>

namespace kel_network::testing {

// Converts between bytes and hexadecimal text and assembles protobuf fields by hand, a key
// followed by a value, so tests can state wire bytes without the generated code.
std::string from_hex(std::string_view hex) {
  std::string out;
  std::string digits;
  for (char c : hex) {
    if (c == ' ') continue;
    digits += c;
    if (digits.size() == 2) {
      out.push_back(static_cast<char>(std::stoi(digits, nullptr, 16)));
      digits.clear();
    }
  }
  if (!digits.empty()) throw std::invalid_argument("odd number of hex digits");
  return out;
}

std::string to_hex(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    if (!out.empty()) out += ' ';
    out += fmt::format("{:02X}", static_cast<unsigned char>(c));
  }
  return out;
}

std::string varint(unsigned long long value) {
  std::string out;
  do {
    // Seven bits go out at a time, lowest first, with the top bit set while more follow: 300 gives
    // AC 02. The loop tests at its end so that 0 still yields one byte.
    unsigned char byte = value & 0x7F;
    value >>= 7;
    if (value != 0) byte |= 0x80;
    out.push_back(static_cast<char>(byte));
  } while (value != 0);
  return out;
}

std::string field_varint(unsigned tag, unsigned long long value) {
  return varint(tag << 3) + varint(value);
}

std::string field_bytes(unsigned tag, std::string_view body) {
  return varint((tag << 3) | 2) + varint(body.size()) + std::string(body);
}

}  // namespace kel_network::testing
