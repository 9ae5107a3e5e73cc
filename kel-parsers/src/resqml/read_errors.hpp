// The failure texts of the record reader.
#pragma once

#include <fmt/format.h>

#include <string_view>

#include "kel_parsers/resqml/xml_read_error.hpp"

namespace kel_parsers::resqml::detail {

inline XmlReadError missing_field(std::string_view name) {
  return {fmt::format("missing field `{}`", name)};
}
inline XmlReadError duplicate_field(std::string_view name) {
  return {fmt::format("duplicate field `{}`", name)};
}
// A child element where a value's text was expected.
inline XmlReadError unexpected_start(std::string_view tag_name) {
  return {fmt::format("Unexpected `Event::Start(\"{}\")`", tag_name)};
}
// Text where an element was expected: before the root or between the items of a list.
inline XmlReadError expecting_start() {
  return {"Expecting `Event::Start`"};
}
// The part ended inside an element, or held no element at all.
inline XmlReadError unexpected_eof() {
  return {"Unexpected `Event::Eof`"};
}

}  // namespace kel_parsers::resqml::detail
