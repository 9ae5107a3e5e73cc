// The Isatis header inspection: a grid export described as one voxet whose properties are its
// fields.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "kel_geometry/error.hpp"
#include "kel_parsers/isatis/header_records.hpp"
#include "kel_parsers/lib/file_header.hpp"
#include "kel_parsers/lib/geometry_kind.hpp"

namespace kel_parsers::isatis {

// One Voxet header named after the file, with one property per field that has an id and a name,
// in ascending order of id. The expected kind is not compared: an Isatis export is always a
// voxet. Fails with the errors of read_isatis_header.
[[nodiscard]] std::expected<std::vector<FileHeader>, kel_geometry::ErrorReport> parse_header(
    std::filesystem::path folder, const std::string& file_name, GeometryKind expected_kind);

// Ascending by id, stable. Every field the grammar yields has an id; a field without one is
// refused with "can not parse this field when no id is given" and the list is left unchanged.
[[nodiscard]] std::expected<void, kel_geometry::ErrorReport> order_fields_by_id(
    std::vector<FieldDefinition>& fields);

// The file name up to, not including, its last "."; the whole name when it has none.
[[nodiscard]] std::string feature_name_of(std::string_view file_name);

}  // namespace kel_parsers::isatis
