// Reading one field of a feature by its OGR type, and converting it to an attribute.
#include "kel_parsers/gdal_based/field_values.hpp"

#include <fmt/format.h>

#include <cstdlib>

#include "kel_geometry/records.hpp"
#include "kel_helper/float_text.hpp"
#include "kel_helper/overloaded.hpp"
#include "kel_helper/tracing.hpp"
#include "kel_parsers/lib/utf8.hpp"
#include "trace_targets.hpp"

namespace kel_parsers::gdal_based {

namespace {
// Reads OGR fields into typed values and turns those into attributes. read_field picks the OGR
// getter by the field's declared type and keeps a null field apart from one that has no readable
// form; readable_fields collects the results for a whole feature. convert_gdal_field_value then
// derives the attribute key from the name and hands the value to attribute_value, where numbers
// stay numbers while lists and dates become text. Time zone flags are resolved to minutes on
// reading, so the text functions deal only in offsets.
constexpr int gdal_tz_unknown = 0;
constexpr int gdal_tz_utc = 100;
constexpr int minutes_per_day = 24 * 60;

// Copies the values, so the result does not depend on how long OGR keeps its array. A null pointer
// or a count of zero or less gives an empty list.
template <typename T>
std::vector<T> list_of(const T* values, int count) {
  if (values == nullptr || count <= 0) return {};
  return std::vector<T>(values, values + count);
}

// The array carries no count: it ends at its first null entry, and a null array is an empty list.
std::vector<std::string> string_list_of(char** values) {
  std::vector<std::string> list;
  for (char** item = values; item != nullptr && *item != nullptr; ++item) {
    list.push_back(utf8_lossy(*item));
  }
  return list;
}

std::optional<FieldValue> read_date(OGRFeatureH feature, int index, bool with_time) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, tz_flag = 0;
  if (!OGR_F_GetFieldAsDateTime(feature, index, &year, &month, &day, &hour, &minute, &second,
                                &tz_flag)) {
    return std::nullopt;
  }
  // The offset is stored with the date, so a plain date keeps it too when the time is dropped.
  FieldDate date{year, month, day, utc_offset_of_flag(tz_flag)};
  if (!with_time) return date;
  return FieldDateTime{date, hour, minute, second};
}

// None when the type has no readable form or a date cannot be had.
std::optional<FieldValue> read_value(OGRFeatureH feature, int index, OGRFieldType type) {
  int count = 0;
  switch (type) {
    case OFTInteger:
      return FieldValue(static_cast<std::int32_t>(OGR_F_GetFieldAsInteger(feature, index)));
    case OFTIntegerList: {
      const int* values = OGR_F_GetFieldAsIntegerList(feature, index, &count);
      return FieldValue(list_of(values, count));
    }
    case OFTReal:
      return FieldValue(OGR_F_GetFieldAsDouble(feature, index));
    case OFTRealList: {
      const double* values = OGR_F_GetFieldAsDoubleList(feature, index, &count);
      return FieldValue(list_of(values, count));
    }
    case OFTString:
      return FieldValue(utf8_lossy(OGR_F_GetFieldAsString(feature, index)));
    case OFTStringList:
      return FieldValue(string_list_of(OGR_F_GetFieldAsStringList(feature, index)));
    case OFTDate:
    case OFTDateTime:
      return read_date(feature, index, type == OFTDateTime);
    case OFTInteger64:
      return FieldValue(static_cast<std::int64_t>(OGR_F_GetFieldAsInteger64(feature, index)));
    case OFTInteger64List: {
      const GIntBig* values = OGR_F_GetFieldAsInteger64List(feature, index, &count);
      // GIntBig and std::int64_t may be distinct types of the same width, so the values are
      // assigned one by one instead of going through list_of, which would return a vector of
      // GIntBig.
      std::vector<std::int64_t> list;
      if (values != nullptr && count > 0) list.assign(values, values + count);
      return FieldValue(std::move(list));
    }
    // Times of day and binary fields, among others, end here, and read_field then reports the
    // field as unreadable.
    default:
      return std::nullopt;
  }
}

// Puts a comma between elements and none at the ends: 1, 2, 3 becomes "1,2,3", and an empty list
// becomes an empty string.
template <typename T, typename Text>
std::string joined(const std::vector<T>& values, Text text) {
  std::string out;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ',';
    out += text(values[i]);
  }
  return out;
}

// Years of up to four digits are padded without a sign; others carry one, and the width of five
// includes it. So 987 gives "0987", 12345 gives "+12345" and -44 gives "-0044".
std::string year_text(std::int32_t year) {
  if (year >= 0 && year <= 9999) return fmt::format("{:04}", year);
  return fmt::format("{:+05}", year);
}

// The sign is written apart from the digits because dividing would lose it for offsets under an
// hour: -30 gives "-00:30", and -330 gives "-05:30".
std::string offset_text(UtcOffset offset) {
  const std::int32_t magnitude = std::abs(offset.minutes);
  return fmt::format("{}{:02}:{:02}", offset.minutes < 0 ? '-' : '+', magnitude / 60,
                     magnitude % 60);
}

std::string date_part(const FieldDate& date) {
  return fmt::format("{}-{:02}-{:02}", year_text(date.year), date.month, date.day);
}

using kel_helper::Overloaded;

// The visitor needs an overload for every alternative of FieldValue, so a new alternative does not
// compile until it is handled here.
std::expected<kel_geometry::AttributeValue, kel_geometry::ErrorReport> attribute_value(
    const FieldValue& value, bool is_colour_field) {
  using Result = std::expected<kel_geometry::AttributeValue, kel_geometry::ErrorReport>;
  auto decimal = [](auto v) { return fmt::format("{}", v); };
  return std::visit(
      Overloaded{
          [](std::int32_t v) -> Result { return static_cast<std::int64_t>(v); },
          [](std::int64_t v) -> Result { return v; },
          [](double v) -> Result { return v; },
          [&](const std::string& v) -> Result {
            // Only text is parsed as a colour; a colorval field of another type keeps its ordinary
            // conversion.
            if (!is_colour_field) return v;
            auto colour = kel_geometry::color_from_hex(v);
            if (!colour) return std::unexpected(colour.error());
            return *colour;
          },
          [&](const std::vector<std::int32_t>& v) -> Result { return joined(v, decimal); },
          [&](const std::vector<std::int64_t>& v) -> Result { return joined(v, decimal); },
          [](const std::vector<double>& v) -> Result {
            return joined(v, [](double d) { return kel_helper::float_text(d); });
          },
          [](const std::vector<std::string>& v) -> Result {
            return joined(v, [](const std::string& s) { return s; });
          },
          [](const FieldDate& v) -> Result { return date_text(v); },
          [](const FieldDateTime& v) -> Result { return date_time_text(v); },
      },
      value);
}
}  // namespace

// Flags count quarter hours from 100: 104 gives 60 minutes and 78 gives -330. Results of a whole
// day or more fall back to a zero offset, so 5 still gives -1425 while 1, which would give -1485,
// yields zero.
UtcOffset utc_offset_of_flag(int flag) {
  if (flag == gdal_tz_unknown || flag == gdal_tz_utc) return {};
  const int minutes = (flag - gdal_tz_utc) * 15;
  if (minutes <= -minutes_per_day || minutes >= minutes_per_day) return {};
  return UtcOffset{minutes};
}

// The offset follows the day directly, as in "2024-03-05+01:00".
std::string date_text(const FieldDate& date) {
  return date_part(date) + offset_text(date.offset);
}

// Here the offset comes after the time, as in "2024-03-05 07:08:09 +01:00", which is why it builds
// on date_part and not on date_text.
std::string date_time_text(const FieldDateTime& date_time) {
  return fmt::format("{} {:02}:{:02}:{:02} {}", date_part(date_time.date), date_time.hour,
                     date_time.minute, date_time.second, offset_text(date_time.date.offset));
}

// There are three outcomes: nothing for a field without a definition or a readable form, a name
// without a value for a null field, and a name with its value otherwise.
std::optional<FieldRead> read_field(OGRFeatureH feature, int index) {
  OGRFieldDefnH definition = OGR_F_GetFieldDefnRef(feature, index);
  if (definition == nullptr) return std::nullopt;
  FieldRead field{utf8_lossy(OGR_Fld_GetNameRef(definition)), std::nullopt};
  const OGRFieldType type = OGR_Fld_GetType(definition);
  // Tested before the value is read, since the getters would return a default such as 0 for a
  // null. A null field is therefore kept even when its type has no readable form.
  if (OGR_F_IsFieldNull(feature, index)) return field;
  std::optional<FieldValue> value = read_value(feature, index, type);
  if (!value) return std::nullopt;
  field.value = std::move(*value);
  return field;
}

std::optional<FieldRead> read_field_by_name(OGRFeatureH feature, const std::string& name) {
  const int index = OGR_F_GetFieldIndex(feature, name.c_str());
  // OGR answers an unknown name with a negative index.
  if (index < 0) return std::nullopt;
  return read_field(feature, index);
}

// Unreadable fields are skipped, so a position in the result need not be the field's index in the
// feature.
std::vector<FieldRead> readable_fields(OGRFeatureH feature) {
  std::vector<FieldRead> fields;
  const int count = OGR_F_GetFieldCount(feature);
  for (int i = 0; i < count; ++i) {
    if (std::optional<FieldRead> field = read_field(feature, i)) {
      fields.push_back(std::move(*field));
    }
  }
  return fields;
}

std::expected<kel_geometry::Attribute, kel_geometry::ErrorReport> convert_gdal_field_value(
    std::string name, std::optional<FieldValue> value) {
  kel_helper::tracing::event(kel_helper::tracing::Level::debug, reader_trace_target,
                             "From gdal n={}", name);
  // The match is exact, letter case included; other names are left to parse_attribute_key.
  const bool is_colour_field = name == "colorval";
  kel_geometry::AttributeKey key = is_colour_field ? kel_geometry::AttributeKey::color()
                                                   : kel_geometry::parse_attribute_key(name);
  if (!value) {
    // The key's kind is tested here, not the field's name, so a null under any colour key becomes
    // white, while other nulls are kept as attributes that are not set.
    if (key.kind() == kel_geometry::AttributeKey::Kind::Color) {
      return kel_geometry::Attribute{std::move(key), kel_geometry::color_white()};
    }
    return kel_geometry::Attribute{std::move(key), kel_geometry::AttributeNotSet{}};
  }
  auto converted = attribute_value(*value, is_colour_field);
  if (!converted) return std::unexpected(std::move(converted.error()));
  return kel_geometry::Attribute{std::move(key), std::move(*converted)};
}

}  // namespace kel_parsers::gdal_based
