// Reading an SFS property side file: its header before the collection is opened, then its value
// list into the collection's last part, one record (the values of one vertex) at a time.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kel_geometry/error.hpp"
#include "kel_geometry/geometry_collection.hpp"
#include "kel_geometry/properties.hpp"
#include "kel_parsers/lib/reader_import_options.hpp"
#include "kel_parsers/sfs/geometry_run.hpp"
#include "kel_parsers/sfs/property_file.hpp"
#include "kel_parsers/sfs/text_window.hpp"

namespace kel_parsers::sfs {

inline constexpr std::string_view kPropertyInfiniteLoop =
    "parsing error - infinite loop catch(buffer has not consumed any bytes for too long)";
inline constexpr std::string_view kUnsupportedPropertyType =
    "SFS parser supports only Long Float, Int, Sting and Bool properties.";
inline constexpr std::string_view kPropertyMismatch =
    "Property and container are mismatched in SFS parser.";
inline constexpr std::string_view kValueListUnclosed =
    "The property value list ends before its closing parenthesis";
inline constexpr std::string_view kNoProperties = "The property file names no properties";

// The two header lines and the "(" after them; the window then stands at the first value. The
// "(" is checked first (kMissingInitialLeftParen), then the lines (side_file_properties).
[[nodiscard]] std::expected<std::vector<SideFileProperty>, kel_geometry::ErrorReport>
read_property_header(TextWindow& window);

// One property per side file property, in order. A declared property of the same name (the first
// one) sets the type, after the check that it accepts the side file's type; otherwise the side
// file's type does.
[[nodiscard]] std::expected<std::vector<kel_geometry::GeometryProperty>, kel_geometry::ErrorReport>
make_properties(const std::vector<SideFileProperty>& side_file,
                const std::vector<DeclaredProperty>& declared);

// A property of the collection's parts as the value list fills it.
struct PropertyColumn {
  std::string name;
  kel_geometry::PropertyType type = kel_geometry::PropertyType::Float64;
};

// Adds one record's values to the collection's last part, the k-th value to the k-th property,
// each of which must be of its property's type (kPropertyMismatch; the values before stay).
[[nodiscard]] std::expected<void, kel_geometry::ErrorReport> add_property_record(
    kel_geometry::GeometryCollection& collection, std::span<const PropertyColumn> columns,
    std::vector<kel_geometry::PropertyValue> values);

class PropertyRun {
 public:
  PropertyRun(kel_geometry::GeometryCollection& collection, std::vector<PropertyColumn> columns);

  // As GeometryRun::advance; done once the list has been closed and only blank text follows it.
  [[nodiscard]] std::expected<RunProgress, kel_geometry::ErrorReport> advance(
      std::string_view& text, bool end_seen);
  [[nodiscard]] std::uint64_t records() const { return records_; }

 private:
  kel_geometry::GeometryCollection* collection_;
  std::vector<PropertyColumn> columns_;
  std::vector<SfsPropertyType> codes_;
  std::uint64_t records_ = 0;
  bool closed_ = false;
};

// Reads the value list that follows the header into the collection's last part, whose
// `vertices` the records must match in number.
[[nodiscard]] std::expected<void, kel_geometry::ErrorReport> read_property_values(
    TextWindow& window, kel_geometry::GeometryCollection& collection,
    std::vector<PropertyColumn> columns, std::uint64_t vertices);

}  // namespace kel_parsers::sfs
