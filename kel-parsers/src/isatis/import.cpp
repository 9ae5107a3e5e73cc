// Streaming an Isatis grid export into one voxet part.
#include "kel_parsers/isatis/import.hpp"

#include <fmt/format.h>

#include <limits>
#include <vector>

#include "kel_geometry/grid_bounds.hpp"
#include "kel_geometry/grids.hpp"
#include "kel_helper/tracing.hpp"
#include "kel_parsers/isatis/cell_values.hpp"
#include "kel_parsers/isatis/csv_records.hpp"
#include "kel_parsers/isatis/grid_axes.hpp"
#include "kel_parsers/isatis/header.hpp"
#include "kel_parsers/isatis/inspection.hpp"
#include "kel_parsers/lib/property_checks.hpp"
#include "kel_parsers/lib/reader_trace.hpp"
#include "trace.hpp"

namespace kel_parsers::isatis {
namespace {

using kel_geometry::ErrorReport;

// A field that becomes a property: where its cells are and how they are read.
struct UsableField {
  // One-based column number within a record, checked against each record's width in add_values.
  std::int64_t id = 0;
  std::string name;
  // Empty when the header gives the field no ffff text.
  std::string missing_text;
  PropertyType type = PropertyType::Float64;
};

// The type of an undeclared field's property.
PropertyType own_type(const FieldDefinition& field) {
  if (field.type == FieldType::Alpha) return PropertyType::String;
  // Both conditions are needed for Int64: a numeric field with another format, or with none, falls
  // through to Float64.
  if (field.type == FieldType::Numeric && field.f_type == FieldFormat::Integer) {
    return PropertyType::Int64;
  }
  return PropertyType::Float64;
}

// The type a field's values arrive in, for the check against a declaration. A field that names
// no format arrives as Float32, an alpha field among them; an alpha field with a format as text.
PropertyType native_type(const FieldDefinition& field) {
  if (!field.f_type) return PropertyType::Float32;
  if (field.type == FieldType::Alpha) return import_value_kind(true, *field.f_type);
  if (field.type == FieldType::Numeric) return import_value_kind(false, *field.f_type);
  return PropertyType::Float32;
}

// The first declaration with the field's name decides the type, once the checks accept it; without
// one, own_type decides. The name is dereferenced unchecked, so call this only for fields that
// passed is_valid(), as usable_fields does.
std::expected<PropertyType, ErrorReport> property_type_of(
    const FieldDefinition& field, const std::vector<DeclaredProperty>& declared) {
  for (const DeclaredProperty& declaration : declared) {
    if (declaration.name != *field.name) continue;
    if (auto fits = check_property_type(declaration, native_type(field)); !fits) {
      return std::unexpected(std::move(fits.error()));
    }
    if (auto named = check_property_name(declaration, *field.name); !named) {
      return std::unexpected(std::move(named.error()));
    }
    return declaration.property_type;
  }
  return own_type(field);
}

// Keeps the given order, and a field's position in the result becomes its property index. Dropping
// an invalid field does not shift the columns, because each entry carries its own id: if field 2
// of 1, 2, 3 is invalid, properties 0 and 1 read columns 1 and 3.
std::expected<std::vector<UsableField>, ErrorReport> usable_fields(
    const std::vector<FieldDefinition>& ordered, const std::vector<DeclaredProperty>& declared) {
  std::vector<UsableField> usable;
  for (const FieldDefinition& field : ordered) {
    if (!field.is_valid()) continue;
    auto type = property_type_of(field, declared);
    if (!type) return std::unexpected(std::move(type.error()));
    usable.push_back({*field.id, *field.name, field.ffff.value_or(""), *type});
  }
  return usable;
}

// nx·ny·nz; counts from the file may be negative or overflow, which no voxet can have.
std::expected<std::int64_t, ErrorReport> cell_count_of(const GridDefinition& grid) {
  const std::int64_t nx = *grid.nx, ny = *grid.ny, nz = *grid.nz;
  if (nx < 0 || ny < 0 || nz < 0) {
    return std::unexpected(ErrorReport::message(
        fmt::format("Voxet cell counts must not be negative (nx={}, ny={}, nz={})", nx, ny, nz)));
  }
  std::int64_t count = 0;
  // Each product is checked separately, so 4000000000 x 4000000000 is refused as beyond the signed
  // 64-bit range even when nz is 0. A count of zero passes here and is refused at the end of
  // import.
  if (__builtin_mul_overflow(nx, ny, &count) || __builtin_mul_overflow(count, nz, &count)) {
    return std::unexpected(ErrorReport::message(
        fmt::format("Voxet cell count of {} x {} x {} cells is too large", nx, ny, nz)));
  }
  return count;
}

// Half a cell below the first cell centre along each world axis, whatever the rotation.
kel_geometry::Point origin_of(const GridDefinition& grid) {
  // With x0 = 100 and dx = 10 the origin lies at x = 95. A missing centre or cell size counts as
  // 0.
  return {grid.x0.value_or(0.0) - grid.dx.value_or(0.0) / 2,
          grid.y0.value_or(0.0) - grid.dy.value_or(0.0) / 2,
          grid.z0.value_or(0.0) - grid.dz.value_or(0.0) / 2};
}

// Skipping stops early at the end of the input or at a read error: further reads would give
// nothing more, and the record reader reports a persistent error itself.
void skip_lines(BufferedReader& reader, std::int64_t count) {
  std::string line;
  // A count of zero or less reads nothing.
  for (std::int64_t i = 0; i < count; ++i) {
    line.clear();
    auto read = reader.read_line(line);
    if (!read || !*read) return;
  }
}

// Spreads one record over the properties, one value for each usable field. It stops at the first
// error, and values already added from the same record stay in the collection.
std::expected<void, ErrorReport> add_values(kel_geometry::GeometryCollection& collection,
                                            const std::vector<UsableField>& fields,
                                            const std::vector<std::string>& record) {
  for (std::size_t n = 0; n < fields.size(); ++n) {
    const UsableField& field = fields[n];
    // Testing for ids below 1 first keeps a negative id from turning into a huge unsigned number
    // in the cast. The width is taken from this very record, so a short line gives an error
    // instead of a read past its end.
    if (field.id < 1 || static_cast<std::uint64_t>(field.id) > record.size()) {
      return std::unexpected(ErrorReport::message(
          fmt::format("Field \"{}\" has the id {}, but the values have {} columns", field.name,
                      field.id, record.size())));
    }
    // Field id 3 reads record[2].
    const std::string& cell = record[static_cast<std::size_t>(field.id - 1)];
    // The property is addressed by n, the position in fields, and not by the id; import builds the
    // property list in the same order.
    if (auto added =
            collection.add_property_value(n, cell_value(cell, field.missing_text, field.type));
        !added) {
      return std::unexpected(std::move(added.error()));
    }
  }
  return {};
}

// Settles the grid, the orientation and the field types before the collection is opened, so a
// header that fails these checks never reaches the opener. Values are then streamed record by
// record, and the cell count is compared only at the end, when the collection has already received
// them.
std::expected<void, ErrorReport> import(const std::filesystem::path& folder,
                                        const std::string& file_name,
                                        const std::optional<ReaderImportOptions>& options,
                                        const CollectionOpener& open) {
  auto header = read_isatis_header(folder, file_name);
  if (!header) return std::unexpected(std::move(header.error()));
  // Static, so that the reference below can bind to either list without a copy or a dangling
  // temporary.
  static const std::vector<DeclaredProperty> no_declarations;
  const std::vector<DeclaredProperty>& declared =
      options ? options->declared_properties : no_declarations;

  const GridDefinition& grid = header->grid;
  auto cell_count = cell_count_of(grid);
  if (!cell_count) return std::unexpected(std::move(cell_count.error()));
  // Built only after cell_count_of has refused negative counts.
  const kel_geometry::GridBound bound{{0, 0, 0}, {*grid.nx, *grid.ny, *grid.nz}};
  const auto [u, v, w] = grid_axes(grid);
  auto orientation = kel_geometry::new_grid_orientation(u, v, w);
  if (!orientation) return std::unexpected(std::move(orientation.error()));

  // Sorts the header's own list in place, which sets the property order for everything below. A
  // missing id is an error here, even on a field that usable_fields would drop.
  if (auto ordered = order_fields_by_id(header->fields); !ordered) {
    return std::unexpected(std::move(ordered.error()));
  }
  auto fields = usable_fields(header->fields, declared);
  if (!fields) return std::unexpected(std::move(fields.error()));
  // Must stay parallel to fields, since add_values uses one index for both.
  std::vector<kel_geometry::GeometryProperty> properties;
  properties.reserve(fields->size());
  for (const UsableField& field : *fields) {
    properties.push_back(
        kel_geometry::new_geometry_property(field.name, geometry_value_type(field.type)));
  }

  kel_geometry::GeometryDescription description;
  description.description_name = feature_name_of(file_name);
  description.description_origin = origin_of(grid);
  auto collection = open(description, std::move(properties));
  if (!collection) return std::unexpected(std::move(collection.error()));
  // The voxet is created before the first value is added.
  if (auto voxet = (*collection)->create_voxet(bound, *orientation, std::nullopt, std::nullopt, {});
      !voxet) {
    return std::unexpected(std::move(voxet.error()));
  }

  // The skipped lines and the records come from the same reader, so skipping has to happen before
  // the first record is read.
  skip_lines(header->reader, header->file.nskip.value_or(0));
  CsvRecordReader records(header->reader, header->file.csv_separator.value_or(','));
  std::vector<std::string> record;
  std::int64_t record_count = 0;
  for (;;) {
    auto more = records.next(record);
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) break;
    if (auto added = add_values(**collection, *fields, record); !added) return added;
    // Without usable fields the records are still read, so their errors surface, but none is
    // counted: a 2 x 3 x 4 grid then ends with 0 elements found and 24 expected.
    if (!fields->empty()) ++record_count;
  }

  // Has to precede the comparison below, where zero records would match zero cells and pass.
  // Coming after the loop, it yields to any error met while reading records.
  if (*cell_count == 0) {
    return std::unexpected(
        ErrorReport::message("Voxet cell count is zero. Empty voxet will not be uploaded"));
  }
  // Refuses too many records as well as too few.
  if (record_count != *cell_count) {
    return std::unexpected(ErrorReport::message(
        fmt::format("Found incorrect amount of data. {} elements found but {} elements expected.",
                    record_count, *cell_count)));
  }
  return {};
}

}  // namespace

std::expected<void, ErrorReport> import_isatis(const std::filesystem::path& folder,
                                               const std::string& file_name,
                                               const std::optional<ReaderImportOptions>& options,
                                               const CollectionOpener& open) {
  // The lambda holds the arguments by reference, so it must run before this function returns.
  return traced_reader_call(trace_target, "parse_file", file_name,
                            [&] { return import(folder, file_name, options, open); });
}

}  // namespace kel_parsers::isatis
