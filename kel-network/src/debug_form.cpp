// Reflection walk that writes the debug form of any wire record.
#include "kel_network/debug_form.hpp"

#include <fmt/format.h>
#include <google/protobuf/descriptor.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>

#include "kel_network/enums.hpp"

namespace kel_network {
namespace {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::OneofDescriptor;
using google::protobuf::Reflection;

// Writes the shortest digits that read back as the same value of this very type, which is why it
// is a template: the float nearest 0.1 gives 0.1, but widened to double first it would give
// 0.10000000149011612.
template <class Float>
std::string float_form(Float value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buffer[64];
  const Float magnitude = std::fabs(value);
  // Very large and very small values take the exponent form: 1e16 gives 1e16 and 0.00001 gives
  // 1e-5, while 0.0001 is still written out. Zero is excluded by hand, since it is below the lower
  // bound but must come out as 0.0.
  const bool exponent = magnitude >= Float(1e16) || (magnitude != 0 && magnitude < Float(1e-4));
  const auto format = exponent ? std::chars_format::scientific : std::chars_format::fixed;
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, format);
  if (error != std::errc{}) return "NaN";
  std::string text(buffer, end);
  if (exponent) {
    // to_chars writes e+16 and e-05; the debug form writes e16 and e-5.
    const auto e = text.find('e');
    std::string mantissa = text.substr(0, e);
    // A view into `text`, which must stay unchanged until the result is formatted.
    std::string_view power(text.data() + e + 1, text.size() - e - 1);
    const bool negative = power.starts_with('-');
    if (power.starts_with('-') || power.starts_with('+')) power.remove_prefix(1);
    while (power.size() > 1 && power.front() == '0') power.remove_prefix(1);
    return fmt::format("{}e{}{}", mantissa, negative ? "-" : "", power);
  }
  // A whole number gets a fraction so that it still reads as a float: 3 becomes 3.0, and negative
  // zero becomes -0.0.
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}

// Marks a byte that starts no valid UTF-8 sequence.
constexpr char32_t kInvalidByte = 0x110000;

// Decodes one code point; an invalid byte is passed over alone.
char32_t next_code_point(std::string_view text, std::size_t& at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  // The high bits of the first byte give the length of the sequence. Zero means a byte that cannot
  // start one, such as a continuation byte. The caller must pass `at` below the size of the text.
  const int length = lead < 0x80           ? 1
                     : (lead >> 5) == 0x6  ? 2
                     : (lead >> 4) == 0xE  ? 3
                     : (lead >> 3) == 0x1E ? 4
                                           : 0;
  if (length == 0 || at + length > text.size()) {
    ++at;
    return kInvalidByte;
  }
  // The mask keeps the payload bits of the lead byte. For the bytes C3 A9 the length is 2, the
  // mask 0x1F leaves 3, and the loop adds 0x29 to give (3 << 6) | 0x29 = 0xE9.
  char32_t code = length == 1 ? lead : lead & (0x7F >> length);
  for (int i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) {
      // Steps over the lead byte only, because the byte that broke the sequence may start a valid
      // character of its own.
      ++at;
      return kInvalidByte;
    }
    code = (code << 6) | (next & 0x3F);
  }
  at += length;
  return code;
}

// Marks that would attach to the character before them, even to the opening quote; debug_quoted
// writes them as escapes so that they stay visible.
bool is_combining(char32_t c) {
  return (c >= 0x0300 && c <= 0x036F) || (c >= 0x0483 && c <= 0x0489) ||
         (c >= 0x0591 && c <= 0x05BD) || (c >= 0x1AB0 && c <= 0x1AFF) ||
         (c >= 0x1DC0 && c <= 0x1DFF) || (c >= 0x20D0 && c <= 0x20FF) ||
         (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xFE20 && c <= 0xFE2F);
}

// Control, invisible, direction-changing and private-use characters. Newline, tab and the like
// fall in these ranges too, but debug_quoted gives them their short escapes before it asks here.
bool is_unprintable(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0xAD || (c >= 0x200B && c <= 0x200F) ||
         (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF ||
         (c >= 0xFFF0 && c <= 0xFFFB) || (c >= 0xE000 && c <= 0xF8FF);
}

std::string field_label(const FieldDescriptor& field) {
  // The server's tooling writes the fields that are keywords there in raw form.
  const std::string& name = field.name();
  if (name == "type" || name == "box") return "r#" + name;
  return name;
}

// Declared ahead because write_scalar and write_message call each other for nested records.
void write_message(const Message& message, std::string& out);

// Writes one value: element `index` of a repeated field, or the single value, for which `index` is
// ignored. Reflection has separate getters for the two kinds and aborts when the wrong one is
// used, so every case has to choose.
void write_scalar(const Message& message, const Reflection& reflection,
                  const FieldDescriptor& field, int index, std::string& out) {
  const bool repeated = field.is_repeated();
  switch (field.cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32:
      out += std::to_string(repeated ? reflection.GetRepeatedInt32(message, &field, index)
                                     : reflection.GetInt32(message, &field));
      break;
    case FieldDescriptor::CPPTYPE_INT64:
      out += std::to_string(repeated ? reflection.GetRepeatedInt64(message, &field, index)
                                     : reflection.GetInt64(message, &field));
      break;
    case FieldDescriptor::CPPTYPE_UINT32:
      out += std::to_string(repeated ? reflection.GetRepeatedUInt32(message, &field, index)
                                     : reflection.GetUInt32(message, &field));
      break;
    case FieldDescriptor::CPPTYPE_UINT64:
      out += std::to_string(repeated ? reflection.GetRepeatedUInt64(message, &field, index)
                                     : reflection.GetUInt64(message, &field));
      break;
    case FieldDescriptor::CPPTYPE_DOUBLE:
      out += debug_float(repeated ? reflection.GetRepeatedDouble(message, &field, index)
                                  : reflection.GetDouble(message, &field));
      break;
    // Kept apart from the double case so that the float overload of debug_float is chosen and no
    // digits from widening appear.
    case FieldDescriptor::CPPTYPE_FLOAT:
      out += debug_float(repeated ? reflection.GetRepeatedFloat(message, &field, index)
                                  : reflection.GetFloat(message, &field));
      break;
    case FieldDescriptor::CPPTYPE_BOOL:
      out += (repeated ? reflection.GetRepeatedBool(message, &field, index)
                       : reflection.GetBool(message, &field))
                 ? "true"
                 : "false";
      break;
    // Read as a number, so that a value the enumeration does not know can still be written, as its
    // digits.
    case FieldDescriptor::CPPTYPE_ENUM:
      out += enum_value_text(*field.enum_type(),
                             repeated ? reflection.GetRepeatedEnumValue(message, &field, index)
                                      : reflection.GetEnumValue(message, &field));
      break;
    case FieldDescriptor::CPPTYPE_STRING: {
      // Reflection may build the string here when the field is not stored as a std::string, so
      // `scratch` has to outlive `value`.
      std::string scratch;
      const std::string& value =
          repeated ? reflection.GetRepeatedStringReference(message, &field, index, &scratch)
                   : reflection.GetStringReference(message, &field, &scratch);
      // Text and bytes share one C++ type; only the declared type tells them apart. Bytes are
      // listed as decimal numbers.
      if (field.type() == FieldDescriptor::TYPE_BYTES) {
        out += '[';
        for (std::size_t i = 0; i < value.size(); ++i) {
          if (i > 0) out += ", ";
          // Without the cast a byte of 0xFF could come out as -1 instead of 255, as plain char may
          // be signed.
          out += std::to_string(static_cast<unsigned char>(value[i]));
        }
        out += ']';
      } else {
        out += debug_quoted(value);
      }
      break;
    }
    case FieldDescriptor::CPPTYPE_MESSAGE:
      write_message(repeated ? reflection.GetRepeatedMessage(message, &field, index)
                             : reflection.GetMessage(message, &field),
                    out);
      break;
  }
}

void write_field(const Message& message, const Reflection& reflection, const FieldDescriptor& field,
                 std::string& out) {
  if (field.is_repeated()) {
    out += '[';
    const int size = reflection.FieldSize(message, &field);
    for (int i = 0; i < size; ++i) {
      if (i > 0) out += ", ";
      write_scalar(message, reflection, field, i, out);
    }
    out += ']';
  } else if (field.cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
    // Presence must be asked first: GetMessage on an unset field returns the default record, which
    // would look like one that was sent.
    if (!reflection.HasField(message, &field)) {
      out += "None";
      return;
    }
    out += "Some(";
    write_scalar(message, reflection, field, 0, out);
    out += ')';
  } else {
    // A plain value is written without Some or None, so an unset one shows its default.
    write_scalar(message, reflection, field, 0, out);
  }
}

// Writes the member that is set, wrapped twice: a member int_value holding 5 gives
// Some(IntValue(5)).
void write_oneof(const Message& message, const Reflection& reflection, const OneofDescriptor& oneof,
                 std::string& out) {
  const FieldDescriptor* member = reflection.GetOneofFieldDescriptor(message, &oneof);
  if (member == nullptr) {
    out += "None";
    return;
  }
  out += "Some(";
  out += member_name(member->name());
  out += '(';
  write_scalar(message, reflection, *member, 0, out);
  out += "))";
}

void write_message(const Message& message, std::string& out) {
  const auto* descriptor = message.GetDescriptor();
  const auto* reflection = message.GetReflection();
  out += descriptor->name();
  // A record type without fields is its name alone, with no braces.
  if (descriptor->field_count() == 0) return;
  out += " { ";
  bool first = true;
  const OneofDescriptor* last_oneof = nullptr;
  for (int i = 0; i < descriptor->field_count(); ++i) {
    const FieldDescriptor* field = descriptor->field(i);
    // Null also for the artificial oneof that protoc puts around a proto3 optional field, so such
    // a field is written under its own name.
    const OneofDescriptor* oneof = field->real_containing_oneof();
    // Protobuf requires the members of a oneof to be declared next to each other, so remembering
    // the last one is enough to write the group once. Skipping before the separator avoids a stray
    // comma.
    if (oneof != nullptr && oneof == last_oneof) continue;
    if (!first) out += ", ";
    first = false;
    if (oneof != nullptr) {
      last_oneof = oneof;
      out += oneof->name();
      out += ": ";
      write_oneof(message, *reflection, *oneof, out);
    } else {
      out += field_label(*field);
      out += ": ";
      write_field(message, *reflection, *field, out);
    }
  }
  out += " }";
}

}  // namespace

std::string debug_form(const Message& message) {
  std::string out;
  write_message(message, out);
  return out;
}

std::string debug_float(double value) {
  return float_form(value);
}
std::string debug_float(float value) {
  return float_form(value);
}

std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t start = at;
    // Moves `at` past the character, so the bytes from `start` to `at` are the ones just read.
    const char32_t c = next_code_point(text, at);
    // The `continue` in each case goes on with the loop, past the checks below.
    switch (c) {
      case U'"':
        out += "\\\"";
        continue;
      case U'\\':
        out += "\\\\";
        continue;
      case U'\n':
        out += "\\n";
        continue;
      case U'\r':
        out += "\\r";
        continue;
      case U'\t':
        out += "\\t";
        continue;
      case U'\0':
        out += "\\0";
        continue;
      default:
        break;
    }
    if (c == kInvalidByte) {
      // Each invalid byte gives one replacement escape, so two bad bytes in a row give two.
      out += "\\u{fffd}";
    } else if (is_unprintable(c) || is_combining(c)) {
      out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
    } else {
      out.append(text.substr(start, at - start));
    }
  }
  out += '"';
  return out;
}

// Turns a snake-case field name into a capitalised one: float64_value becomes Float64Value.
// Underscores vanish, and a digit after one is kept as it is and uses up the pending capital.
std::string member_name(std::string_view field_name) {
  std::string out;
  bool upper = true;
  for (char c : field_name) {
    if (c == '_') {
      upper = true;
      continue;
    }
    out += upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    upper = false;
  }
  return out;
}

}  // namespace kel_network
