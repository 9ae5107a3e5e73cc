// Checks of a property a file delivers against the one the import declares.
#pragma once

#include <expected>
#include <string_view>

#include "kel_geometry/error.hpp"
#include "kel_parsers/lib/file_header.hpp"
#include "kel_parsers/lib/property_type.hpp"
#include "kel_parsers/lib/reader_import_options.hpp"

namespace kel_parsers {

// Whether values of the native type may be stored as the declared type: the same type, or
// between Int64, Float32 and Float64 except Float64 into Float32.
[[nodiscard]] bool property_type_accepts(PropertyType declared, PropertyType native);

// IncompatibleProperties "Trying to parse a native <native> property as <declared>. This is not
// permitted." when property_type_accepts refuses.
[[nodiscard]] std::expected<void, kel_geometry::ErrorReport> check_property_type(
    const HeaderProperty& declared, PropertyType native);
[[nodiscard]] std::expected<void, kel_geometry::ErrorReport> check_property_type(
    const DeclaredProperty& declared, PropertyType native);

// IncompatibleProperties "Property names in crossparser do not match (<found> vs <declared>)"
// unless the names are equal byte for byte.
[[nodiscard]] std::expected<void, kel_geometry::ErrorReport> check_property_name(
    const HeaderProperty& declared, std::string_view found);
[[nodiscard]] std::expected<void, kel_geometry::ErrorReport> check_property_name(
    const DeclaredProperty& declared, std::string_view found);

}  // namespace kel_parsers
