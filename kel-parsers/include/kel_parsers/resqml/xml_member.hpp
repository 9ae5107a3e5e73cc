// How a record names its XML members: every record type lists, in declaration order, the
// XML name of each member with a pointer to the field that holds it. A name that begins
// with "@" is an attribute of the record's element, any other name a child element. The
// field's type is the member's value kind: std::optional for an optional member,
// std::vector for a list, std::variant for a member whose form the xsi:type attribute
// chooses, a record type for a nested record.
#pragma once

#include <cstddef>
#include <string_view>

namespace kel_parsers::resqml {

// How the elements of a list member may stand among their siblings.
struct Occurrence {
  std::size_t min_items = 1;
  // A run of like siblings; a second run is a duplicate. Otherwise items may stand anywhere.
  bool contiguous = true;
};

inline constexpr Occurrence kOneOrMoreRun{1, true};
inline constexpr Occurrence kZeroOrMoreRun{0, true};
inline constexpr Occurrence kAnyNumberAnywhere{0, false};

template <class Record, class Value>
struct XmlMember {
  std::string_view name;
  Value Record::*field;
  Occurrence occurrence;
};

template <class Record, class Value>
constexpr XmlMember<Record, Value> xml_member(std::string_view name, Value Record::*field,
                                              Occurrence occurrence = kOneOrMoreRun) {
  return {name, field, occurrence};
}

}  // namespace kel_parsers::resqml
