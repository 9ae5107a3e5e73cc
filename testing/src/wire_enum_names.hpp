// The names of the wire enumerations that scenario files may use instead of numbers.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace kel_testing::wire_enums {

struct Entry {
  std::string_view name;
  std::int32_t value;
};

struct Table {
  std::string_view enumeration;
  std::span<const Entry> entries;
};

std::optional<std::int32_t> find(const Table& table, std::string_view name);

extern const Table kRight;
extern const Table kGeometryType;
extern const Table kFeatureClassTag;
extern const Table kAttributeType;
extern const Table kConstrainedInfo;
extern const Table kPropertyDatatype;
extern const Table kPropertyLocation;
extern const Table kLinkTargetType;

}  // namespace kel_testing::wire_enums
