// Describing an Isatis export without reading its values.
#include "kel_parsers/isatis/inspection.hpp"

#include <algorithm>

#include "kel_parsers/isatis/grid_axes.hpp"
#include "kel_parsers/isatis/header.hpp"

namespace kel_parsers::isatis {

// Describes an export as one voxet feature from its header alone, reading no values. The fields
// are sorted by id before the properties are built from them, so a field without an id fails the
// whole call.
std::expected<std::vector<FileHeader>, kel_geometry::ErrorReport> parse_header(
    std::filesystem::path folder, const std::string& file_name, GeometryKind /*expected_kind*/) {
  auto header = read_isatis_header(std::move(folder), file_name);
  if (!header) return std::unexpected(std::move(header.error()));
  if (auto ordered = order_fields_by_id(header->fields); !ordered) {
    return std::unexpected(std::move(ordered.error()));
  }
  FileHeader described;
  described.name = feature_name_of(file_name);
  described.properties = header_field_properties(header->fields);
  described.geometry_kind = GeometryKind::Voxet;
  return std::vector<FileHeader>{std::move(described)};
}

std::expected<void, kel_geometry::ErrorReport> order_fields_by_id(
    std::vector<FieldDefinition>& fields) {
  if (std::ranges::any_of(fields, [](const FieldDefinition& f) { return !f.id; })) {
    return std::unexpected(
        kel_geometry::ErrorReport::message("can not parse this field when no id is given"));
  }
  // The check above makes the dereference valid, and stability keeps fields with equal ids in
  // header order.
  std::ranges::stable_sort(fields, {}, [](const FieldDefinition& f) { return *f.id; });
  return {};
}

// Cuts at the last dot, so "a.b.asc" gives "a.b"; without a dot, rfind returns npos and the whole
// name stays.
std::string feature_name_of(std::string_view file_name) {
  return std::string(file_name.substr(0, file_name.rfind('.')));
}

}  // namespace kel_parsers::isatis
