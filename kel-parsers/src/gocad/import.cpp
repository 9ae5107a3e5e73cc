// The GOCAD import entry: the object's type line, its header and the mesh reading loop.
#include "kel_parsers/gocad/import.hpp"

#include <limits>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "kel_parsers/gocad/first_line.hpp"
#include "kel_parsers/gocad/grid_import.hpp"
#include "kel_parsers/gocad/mesh_builder.hpp"
#include "kel_parsers/gocad/mesh_properties.hpp"
#include "kel_parsers/gocad/object_header.hpp"
#include "kel_parsers/gocad/object_lines.hpp"
#include "kel_parsers/gocad/parse_error_report.hpp"
#include "kel_parsers/gocad/property_setup.hpp"
#include "kel_parsers/gocad/record_stream.hpp"
#include "kel_parsers/gocad/sgrid_import.hpp"
#include "kel_parsers/lib/buffered_file.hpp"
#include "kel_parsers/lib/reader_trace.hpp"
#include "trace_targets.hpp"

namespace kel_parsers::gocad {
namespace {

using kel_geometry::ErrorReport;

// Adds an empty part of the kind that fits the file type. Grid types are dispatched elsewhere by
// import_object, so reaching the default branch is reported as an internal error.
std::expected<void, ErrorReport> create_mesh_part(kel_geometry::GeometryCollection& collection,
                                                  GocadFileType type) {
  switch (type) {
    case GocadFileType::TSurf:
      return collection.create_tin({});
    case GocadFileType::TSolid:
      return collection.create_tetrahedral({});
    case GocadFileType::PLine:
      return collection.create_multi_line({});
    case GocadFileType::VSet:
      return collection.create_pointset({});
    default:
      return std::unexpected(ErrorReport::message(
          "internal error: entered unreachable code: voxets are handled in the 'else' clause"));
  }
}

bool is_part_marker(const GocadRecord& record) {
  return std::holds_alternative<records::GeometryPart>(record);
}

// The type line of a further object, as the record grammar reads it.
bool is_type_line(const GocadRecord& record) {
  const auto* entry = std::get_if<records::PropertyEntry>(&record);
  return entry != nullptr && entry->name == "GOCAD";
}

// Returns an empty view for other records and for a header without a name. The view points into
// the record, so it has to be copied before the record is moved away.
std::string_view header_name(const GocadRecord& record) {
  const auto* map = std::get_if<records::PropertyMap>(&record);
  if (map == nullptr || map->name != "HEADER") return {};
  const auto name = map->entries.find("name");
  return name == map->entries.end() ? std::string_view{} : name->second;
}

// The header records of an object, all kept: the import reads the header whole before the
// geometry.
struct ObjectHeader {
  // The bytes the records view, kept as long as the records.
  std::vector<std::unique_ptr<std::string>> texts;
  std::vector<GocadRecord> records;
  // The bytes of the texts the records took.
  std::uint64_t held = 0;
  BatchEnd end = BatchEnd::input_used;
  // The unparsed bytes after the header.
  std::string rest;

  // Adds one batch, with the size limit applied to the sum over all batches. The check comes
  // first, so a batch that exceeds the limit is not stored.
  std::expected<void, ErrorReport> keep(HeaderBatch batch) {
    held += batch.used;
    if (held > header_limit) return std::unexpected(header_too_long());
    // Moving the unique_ptr leaves the string object where it is, so the views in the records stay
    // valid while the vector grows.
    texts.push_back(std::move(batch.text));
    for (auto& record : batch.records) records.push_back(std::move(record));
    return {};
  }
};

std::expected<RecordBatch, ParseStop> import_header_batch(std::string_view text) {
  return read_record_batch(text, true);
}

// The window holds bytes already taken from the source after the type line. Whatever follows the
// header comes back in rest and has to be handed to the geometry reader, since the source will not
// deliver it again.
std::expected<ObjectHeader, ErrorReport> read_object_header(ByteSource& source, std::string window,
                                                            LineCount& lines) {
  ObjectHeader header;
  auto ended =
      read_header_batches(source, std::move(window), lines, import_header_batch,
                          [&](HeaderBatch batch) { return header.keep(std::move(batch)); });
  if (!ended) return std::unexpected(std::move(ended.error()));
  header.end = ended->end;
  header.rest = std::move(ended->rest);
  return header;
}

// Where the mesh reading stands: the object that is open, if any, and its name.
struct OpenObject {
  bool open = true;
  std::string name;

  // Must see each batch, including empty ones, before its records are moved out. Type lines count
  // only between objects, and the name is cleared there so that an error names the object that is
  // actually open.
  void follow(const RecordBatch& batch) {
    for (const auto& record : batch.records) {
      if (!open && is_type_line(record)) {
        open = true;
        name.clear();
      } else if (open && name.empty()) {
        name = std::string(header_name(record));
      }
    }
    // The END line comes after the records of its batch, so the object is closed only once they
    // have been looked at.
    if (batch.end == BatchEnd::end_line) open = false;
  }
};

// Reads the object's records window by window and builds each batch into the current part; a
// part marker ends one part and the next batch opens the following one. A file that ends inside
// an object is cut off and fails.
std::expected<std::uint64_t, ErrorReport> read_mesh_body(
    ByteSource& source, std::string carried, kel_geometry::GeometryCollection& collection,
    const MeshObject& object, OpenObject position, LineCount& lines, bool lines_from_object) {
  // The stream starts with the bytes left over from the header and is refilled from the source
  // when it runs dry.
  RecordStream stream;
  if (auto appended = stream.append(carried); !appended) {
    return std::unexpected(std::move(appended.error()));
  }
  // The text has been handed to the stream, so its memory is released before the long loop.
  carried.clear();
  carried.shrink_to_fit();
  // One map serves all parts of the body and is not reset at a part marker.
  VertexMap vertices;
  // Starts as true so that the first geometry opens a part even when no marker precedes it.
  bool new_part = true;
  bool has_part = false;
  std::uint64_t part = 0;
  bool input_done = false;
  std::uint64_t total = 0;
  while (true) {
    auto batch = stream.next_batch(false);
    if (!batch) return std::unexpected(std::move(batch.error()));
    // Has to happen before the records are moved into build_mesh_part.
    position.follow(*batch);
    if (batch->records.empty()) {
      // An END line ends one object; a file read whole goes on with the next one.
      if (batch->end != BatchEnd::input_used) continue;
      // The end of input is noted first and the loop left only on a later empty batch, which gives
      // the stream a chance to deliver its last records after finish.
      if (input_done) break;
      auto refilled = refill_buffer(source, {});
      if (!refilled) return std::unexpected(std::move(refilled.error()));
      lines.add(refilled->second);
      if (refilled->first == 0) {
        stream.finish();
        input_done = true;
      } else if (auto appended = stream.append(refilled->second); !appended) {
        return std::unexpected(std::move(appended.error()));
      }
      continue;
    }
    // A batch holding nothing but a marker opens no part, so repeated markers do not leave empty
    // parts behind. Take the batches [marker], [vertices, marker] and [vertices]: the first is
    // skipped, the second creates part 0, and the third creates part 1.
    const bool lone_marker = batch->records.size() == 1 && is_part_marker(batch->records.front());
    if (new_part && !lone_marker) {
      if (auto created = create_mesh_part(collection, object.type); !created) {
        return std::unexpected(std::move(created.error()));
      }
      // The first part keeps index 0; the index grows only from the second part on.
      if (has_part) ++part;
      has_part = true;
    }
    new_part = is_part_marker(batch->records.back());
    // Only lone markers ahead of the first part get here; there is no part yet to build into.
    if (!has_part) continue;
    auto built = build_mesh_part(std::move(batch->records), collection, vertices, object, part);
    if (!built) return std::unexpected(std::move(built.error()));
    total += *built;
  }
  // Checked only when all input is used up, because until then a further window could still bring
  // the END line.
  if (position.open) {
    return std::unexpected(
        unterminated_object(object.type, position.name, lines.last_line(), lines_from_object));
  }
  return total;
}

// Works through the whole header before it opens the collection, so a faulty header fails without
// calling the opener. The records view text owned by the header, which this function holds until
// it returns.
std::expected<void, ErrorReport> import_mesh(ByteSource& source, GocadFileType type,
                                             ObjectHeader header, LineCount& lines,
                                             const ReaderImportOptions& options,
                                             const CollectionOpener& open) {
  auto decls = read_mesh_property_declarations(header.records);
  if (!decls) return std::unexpected(std::move(decls.error()));
  auto properties = init_mesh_properties(*decls, options.declared_properties);
  if (!properties) return std::unexpected(std::move(properties.error()));
  auto info = build_header_info(header.records, type, z_axis_choice(options.z_axis_type));
  if (!info) return std::unexpected(std::move(info.error()));

  // The types must be collected now, because the properties are moved into the collection just
  // below.
  std::vector<kel_geometry::PropertyType> types;
  types.reserve(properties->size());
  for (const auto& property : *properties)
    types.push_back(kel_geometry::property_type(property.data));

  auto collection = open(collection_description(*info), std::move(*properties));
  if (!collection) return std::unexpected(std::move(collection.error()));

  const MeshObject object{
      .type = type, .info = *info, .properties = *decls, .property_types = types};
  // If the header already ran up to an END line, the object is closed and the body may be empty.
  // The name is taken from the header info because the header records do not pass through follow.
  const OpenObject position{.open = header.end != BatchEnd::end_line, .name = info->name};
  auto total = read_mesh_body(source, std::move(header.rest), **collection, object, position, lines,
                              options.start_offset.has_value());
  if (!total) return std::unexpected(std::move(total.error()));
  // The total is summed over all parts, so a single empty part is accepted as long as another one
  // contributes.
  if (*total == 0)
    return std::unexpected(ErrorReport(kel_geometry::geometry_errors::EmptyCollection{}));
  return {};
}

}  // namespace

// Any leaves the switch and becomes Unspecified, the same choice the header inspection uses.
ZAxisChoice z_axis_choice(ZAxisType type) {
  switch (type) {
    case ZAxisType::Spatial:
      return ZAxisChoice::NotTemporal;
    case ZAxisType::Temporal:
      return ZAxisChoice::Temporal;
    case ZAxisType::Any:
      break;
  }
  return ZAxisChoice::Unspecified;
}

// Number of bytes in a range whose end is inclusive: start 10 and end 19 give 10 bytes, and equal
// offsets give 1. A reversed range gives 0.
std::uint64_t byte_range_allowance(std::uint64_t start, std::uint64_t end) {
  if (end < start) return 0;
  const std::uint64_t span = end - start;
  // Adding one to the largest value would wrap to 0 and allow nothing, so the full span is
  // returned unchanged.
  return span == std::numeric_limits<std::uint64_t>::max() ? span : span + 1;
}

// The source must stand at the object's type line. That line picks the route: SGrid starts over
// from the folder and file name, Voxet and GSurf2D need only the header, and the remaining types
// read on into the geometry.
std::expected<void, ErrorReport> import_object(ByteSource& source,
                                               const std::filesystem::path& folder,
                                               const std::string& file_name,
                                               const ReaderImportOptions& options,
                                               const CollectionOpener& open) {
  auto first = read_first_line(source, {});
  if (!first) return std::unexpected(std::move(first.error()));
  const GocadFileType type = first->first;
  // The stratigraphic grid reads its object text again by itself, from the start offset on.
  if (type == GocadFileType::SGrid) return import_sgrid(folder, file_name, options, open);

  LineCount lines;
  lines.add("\n");  // the type line
  // These bytes were read together with the type line. They are counted here, before the next line
  // moves them away.
  lines.add(first->second);
  auto header = read_object_header(source, std::move(first->second), lines);
  if (!header) return std::unexpected(std::move(header.error()));
  if (type == GocadFileType::Voxet || type == GocadFileType::GSurf2D) {
    // The header used up the input without reaching an END line. If the header info cannot be
    // built either, the report still concerns the missing end, only with an empty name.
    if (header->end == BatchEnd::input_used) {
      auto info = build_header_info(header->records, type, z_axis_choice(options.z_axis_type));
      return std::unexpected(unterminated_object(type, info ? info->name : std::string{},
                                                 lines.last_line(),
                                                 options.start_offset.has_value()));
    }
    // The grid import gets just the records; the header stays alive in this function for the
    // length of the call, which the viewed text requires.
    return import_grid(header->records, folder, type, options, open);
  }
  return import_mesh(source, type, std::move(*header), lines, options, open);
}

// Opens the file, applies the optional byte range and runs the import inside the reader trace.
// Without options the defaults apply.
std::expected<void, ErrorReport> import_gocad(const std::filesystem::path& folder,
                                              const std::string& file_name,
                                              const std::optional<ReaderImportOptions>& options,
                                              const CollectionOpener& open) {
  return traced_reader_call(
      trace_target, "parse_file", file_name, [&]() -> std::expected<void, ErrorReport> {
        auto file = open_buffered_file(folder, file_name);
        if (!file) return std::unexpected(std::move(file.error()));
        const ReaderImportOptions settings = options.value_or(default_reader_options());
        const std::uint64_t start = settings.start_offset.value_or(0);
        if (settings.start_offset) {
          // The seek has to come before the limit is set up, since the allowance is counted from
          // the start offset.
          if (auto moved = file->seek(start); !moved) return moved;
        }
        // With no end offset the import may read to the end of the file, and so through several
        // objects for the mesh types.
        if (!settings.end_offset) return import_object(*file, folder, file_name, settings, open);
        LimitedSource limited(*file, byte_range_allowance(start, *settings.end_offset));
        return import_object(limited, folder, file_name, settings, open);
      });
}

std::expected<kel_geometry::SubdividedGeometry, ErrorReport> parse_navigation_line(
    std::filesystem::path folder, std::string file_name) {
  // Passes no reader options and asks for the geometry in memory, then returns the finished
  // result.
  return parse_file(std::move(folder), std::move(file_name), std::nullopt, InMemoryTarget{}).get();
}

}  // namespace kel_parsers::gocad
