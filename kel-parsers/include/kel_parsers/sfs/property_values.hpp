// The value list of an SFS property side file, one record (the values of one vertex) at a time.
//
// A pure production like those of the geometry grammar: it succeeds, is incomplete when the text
// ends inside the record, or fails; it consumes nothing unless it succeeds.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "kel_geometry/properties.hpp"
#include "kel_parsers/lib/int_tokens.hpp"
#include "kel_parsers/sfs/property_file.hpp"

namespace kel_parsers::sfs {

inline constexpr std::string_view kRecordClosedEarly =
    "property values arent float OR /\n\t\t\t\t\tproperty data is no multiple of properties";

// One value per code, in order, and whether ")" (the end of the list) followed the last one.
struct PropertyRecord {
  std::vector<kel_geometry::PropertyValue> values;
  bool closes_list = false;
  bool operator==(const PropertyRecord&) const = default;
};

enum class RecordStopKind : std::uint8_t {
  incomplete,
  // ")" after a value that is not the record's last.
  closed_early,
  // A field that holds something else than a value of its type.
  unreadable_field,
};

struct RecordStop {
  RecordStopKind kind = RecordStopKind::incomplete;
  std::size_t field = 0;  // the value's position in the record
  std::string_view at;    // the text from the field's start
  bool operator==(const RecordStop&) const = default;
};

// Each value: optional blank text, the value, optional blank text, then ";" or ")". Numbers
// (Float64, Float32, Int) may be left empty, which is a missing value; a Bool is a run of 0 and 1,
// true exactly for "1"; a String is the text up to ";" or ")" without white space at its ends,
// never missing. With no codes, no values and nothing consumed.
[[nodiscard]] std::expected<TokenParsed<PropertyRecord>, RecordStop> parse_property_values(
    std::string_view text, std::span<const SfsPropertyType> codes);

// The code a property of this value type is read with; none for the vector types.
[[nodiscard]] std::optional<SfsPropertyType> value_code(kel_geometry::PropertyType type);

// The value type a property of the side file's type stores.
[[nodiscard]] kel_geometry::PropertyType stored_value_type(SfsPropertyType type);

}  // namespace kel_parsers::sfs
