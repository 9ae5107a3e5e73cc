// The attribute fields of a GDAL feature, read by their OGR type and turned into attributes.
#pragma once

#include <ogr_api.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kel_geometry/attributes.hpp"
#include "kel_geometry/error.hpp"

namespace kel_parsers::gdal_based {

// Minutes east of UTC, from GDAL's time-zone flag.
struct UtcOffset {
  std::int32_t minutes = 0;
  bool operator==(const UtcOffset&) const = default;
};

struct FieldDate {
  std::int32_t year = 0;
  std::int32_t month = 0;
  std::int32_t day = 0;
  UtcOffset offset;
  bool operator==(const FieldDate&) const = default;
};

struct FieldDateTime {
  FieldDate date;
  std::int32_t hour = 0;
  std::int32_t minute = 0;
  std::int32_t second = 0;
  bool operator==(const FieldDateTime&) const = default;
};

// One present field value; the alternative follows the field's OGR type.
using FieldValue = std::variant<std::int32_t, std::vector<std::int32_t>, double,
                                std::vector<double>, std::string, std::vector<std::string>,
                                FieldDate, FieldDateTime, std::int64_t, std::vector<std::int64_t>>;

// A readable field of a feature: its name and its value, absent when the field is null.
struct FieldRead {
  std::string name;
  std::optional<FieldValue> value;
  bool operator==(const FieldRead&) const = default;
};

// The offset of GDAL's time-zone flag: 0 (unknown) and 100 (UTC) give +00:00, any other flag f
// (f - 100) * 15 minutes. Offsets of a whole day or more (local time, flag 1, among them) have no
// fixed-offset form and are written as +00:00.
UtcOffset utc_offset_of_flag(int flag);

// The field at `index`; none when its type cannot be read (wide strings, binary, time) or its
// date cannot be had. Texts that are not UTF-8 get U+FFFD in place of the broken bytes.
std::optional<FieldRead> read_field(OGRFeatureH feature, int index);

// The field named `name` (OGR_F_GetFieldIndex), read as read_field does; none when there is no
// such field or it cannot be read.
std::optional<FieldRead> read_field_by_name(OGRFeatureH feature, const std::string& name);

// Every readable field of the feature in field order; unreadable fields are left out and do not
// shift the later ones.
std::vector<FieldRead> readable_fields(OGRFeatureH feature);

// The attribute of one field. The field named exactly "colorval" is the Color key, its text parsed
// as "#RRGGBB" (anything else fails with the colour error) and a null value white; any other name
// is parsed as an attribute key and keeps its value kind. Lists, dates and date-times become text.
[[nodiscard]] std::expected<kel_geometry::Attribute, kel_geometry::ErrorReport>
convert_gdal_field_value(std::string name, std::optional<FieldValue> value);

// Text forms used by the conversion: "2023-03-28+00:00", "2023-03-28 14:05:09 +01:00".
std::string date_text(const FieldDate& date);
std::string date_time_text(const FieldDateTime& date_time);

}  // namespace kel_parsers::gdal_based
