// The SFS reader's entries and the reading of one geometry file with its side file.
#include "kel_parsers/sfs/sfs.hpp"

#include <optional>

#include "kel_parsers/lib/buffered_file.hpp"
#include "kel_parsers/lib/reader_trace.hpp"
#include "kel_parsers/sfs/header.hpp"
#include "kel_parsers/sfs/property_file.hpp"
#include "kel_parsers/sfs/property_run.hpp"
#include "kel_parsers/sfs/text_window.hpp"
#include "trace_targets.hpp"

namespace kel_parsers::sfs {
namespace {

using kel_geometry::ErrorReport;

// Notes name and type of each property in collection order, which is the order in which a record's
// values are matched.
std::vector<PropertyColumn> columns_of(
    const std::vector<kel_geometry::GeometryProperty>& properties) {
  std::vector<PropertyColumn> columns;
  columns.reserve(properties.size());
  for (const auto& property : properties) {
    columns.push_back(PropertyColumn{property.name, kel_geometry::property_type(property.data)});
  }
  return columns;
}

// Opens the geometry file first, so its error wins over one from the side file. Both sources live
// in this function until read_sfs returns, which is why plain references and pointers to them
// suffice.
std::expected<void, ErrorReport> read_files(const std::filesystem::path& folder,
                                            const std::string& file_name,
                                            const std::optional<ReaderImportOptions>& options,
                                            const CollectionOpener& open, SfsParseMode mode) {
  auto geometry_file = open_buffered_file(folder, file_name);
  if (!geometry_file) return std::unexpected(std::move(geometry_file.error()));
  // A side file that cannot be opened (none, or a folder of that name) means no properties.
  auto side_file = open_property_file(folder, file_name);
  if (!side_file) return std::unexpected(std::move(side_file.error()));
  // Stands in when no options are given, so that the reader gets a list in either case.
  static const std::vector<DeclaredProperty> kNoneDeclared;
  return read_sfs(*geometry_file, *side_file ? &**side_file : nullptr, file_name,
                  options ? options->declared_properties : kNoneDeclared, open, mode);
}

}  // namespace

// Works in a fixed order: side file header, opening the collection, geometry, then property
// values. The header supplies the properties the collection is opened with, and the geometry
// supplies the vertex count the values are checked against.
std::expected<void, ErrorReport> read_sfs(ByteSource& geometry_file, ByteSource* side_file,
                                          const std::string& file_name,
                                          const std::vector<DeclaredProperty>& declared,
                                          const CollectionOpener& open, SfsParseMode mode) {
  // Lives through the geometry reading, since the window may already hold the start of the value
  // list after the header. Being empty later tells that there is no side file.
  std::optional<TextWindow> side_text;
  std::vector<kel_geometry::GeometryProperty> properties;
  if (side_file != nullptr) {
    side_text.emplace(*side_file);
    // Every header error comes before the collection, so a broken header opens no upload.
    auto side_properties = read_property_header(*side_text);
    if (!side_properties) return std::unexpected(std::move(side_properties.error()));
    auto made = make_properties(*side_properties, declared);
    if (!made) return std::unexpected(std::move(made.error()));
    properties = std::move(*made);
  }
  // Must be built before open, which is handed the properties by move.
  const auto columns = columns_of(properties);

  kel_geometry::GeometryDescription description;
  description.description_name = file_name;
  auto collection = open(description, std::move(properties));
  if (!collection) return std::unexpected(std::move(collection.error()));

  // Fills the collection before any property value is read. An error leaves the function at once,
  // with the collection already opened.
  auto parts = read_geometry(geometry_file, **collection, mode);
  if (!parts) return std::unexpected(std::move(parts.error()));
  // With a side file, its record count must equal the vertices of the last part alone: after parts
  // of 5 and 3 vertices it must hold 3 records, not 8.
  if (!side_text) return {};
  // All values belong to the part read last.
  return read_property_values(*side_text, **collection, columns, parts->back().counts.vertices);
}

std::expected<void, ErrorReport> import_sfs(const std::filesystem::path& folder,
                                            const std::string& file_name,
                                            const std::optional<ReaderImportOptions>& options,
                                            const CollectionOpener& open, SfsParseMode mode) {
  // The trace carries the name "parse_file" in either mode. The lambda borrows the arguments,
  // which stay valid because its result is returned from this very call.
  return traced_reader_call(kReaderTarget, "parse_file", file_name,
                            [&] { return read_files(folder, file_name, options, open, mode); });
}

// Reads without import options, so no properties are declared and side file types apply. The
// result is collected in memory and taken with get, so the caller receives the geometry or the
// error directly.
std::expected<kel_geometry::SubdividedGeometry, ErrorReport> parse_navigation_line(
    std::filesystem::path folder, std::string file_name) {
  return parse_file(std::move(folder), std::move(file_name), std::nullopt, InMemoryTarget{}).get();
}

// Differs from parse_navigation_line just in the parse function it calls.
std::expected<kel_geometry::SubdividedGeometry, ErrorReport> parse_sfsplus_navigation_line(
    std::filesystem::path folder, std::string file_name) {
  return parse_sfsplus_file(std::move(folder), std::move(file_name), std::nullopt, InMemoryTarget{})
      .get();
}

// Inspects the headers without opening a collection; the final false selects plain SFS, where
// parse_sfsplus_header passes true.
std::expected<std::vector<FileHeader>, ErrorReport> parse_header(std::filesystem::path folder,
                                                                 const std::string& file_name,
                                                                 GeometryKind expected_kind) {
  return inspect_sfs_file(folder, file_name, expected_kind, false);
}

std::expected<std::vector<FileHeader>, ErrorReport> parse_sfsplus_header(
    std::filesystem::path folder, const std::string& file_name, GeometryKind expected_kind) {
  return inspect_sfs_file(folder, file_name, expected_kind, true);
}

}  // namespace kel_parsers::sfs
