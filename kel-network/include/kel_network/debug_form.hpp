// The one-line debug form of wire records, in which server errors reach the user:
//   Point { x: 1.0, y: 0.0, z: -2.5 }, Some(...) / None for optional records, [a, b] for lists,
//   a oneof as Member(value), an enumeration as its variant's name or its number.
#pragma once

#include <google/protobuf/message.h>

#include <string>
#include <string_view>

namespace kel_network {

[[nodiscard]] std::string debug_form(const google::protobuf::Message& message);

// Shortest text that reads back to the same value, always with a fraction digit (1.0), in
// exponent form (1e16, 2.5e-5) when the magnitude is at least 1e16 or below 1e-4.
[[nodiscard]] std::string debug_float(double value);
[[nodiscard]] std::string debug_float(float value);

// A text in double quotes with quotes, backslashes, control and combining characters escaped.
[[nodiscard]] std::string debug_quoted(std::string_view text);

// The oneof member name users read: the field name in CamelCase (area_already_locked reads
// AreaAlreadyLocked).
[[nodiscard]] std::string member_name(std::string_view field_name);

}  // namespace kel_network
