// Small records that recur inside the RESQML objects.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "kel_parsers/resqml/uuid.hpp"
#include "kel_parsers/resqml/xml_member.hpp"

namespace kel_parsers::resqml {

// Names and dates an object; Creation stays the text written (no date is parsed).
struct Citation {
  std::string title;
  std::string originator;
  std::string creation;
  std::string format;

  static constexpr auto xml_members() {
    return std::tuple{
        xml_member("Title", &Citation::title), xml_member("Originator", &Citation::originator),
        xml_member("Creation", &Citation::creation), xml_member("Format", &Citation::format)};
  }
  bool operator==(const Citation&) const = default;
};

// A reference from one object to another, resolved by its users through `uuid`.
struct DataObjectReference {
  std::string content_type;  // as written, not parsed
  std::string title;
  Uuid uuid;
  std::optional<std::string> version_string;

  static constexpr auto xml_members() {
    return std::tuple{xml_member("ContentType", &DataObjectReference::content_type),
                      xml_member("Title", &DataObjectReference::title),
                      xml_member("UUID", &DataObjectReference::uuid),
                      xml_member("VersionString", &DataObjectReference::version_string)};
  }
  bool operator==(const DataObjectReference&) const = default;
};

// One entry of a string table: the text that stands for a categorical code.
struct StringLookup {
  std::int64_t key = 0;
  std::string value;

  static constexpr auto xml_members() {
    return std::tuple{xml_member("Key", &StringLookup::key),
                      xml_member("Value", &StringLookup::value)};
  }
  bool operator==(const StringLookup&) const = default;
};

}  // namespace kel_parsers::resqml
