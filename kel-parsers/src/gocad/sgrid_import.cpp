// Stratigraphic grids: the header text read chunk by chunk, then the part and its side files.
#include "kel_parsers/gocad/sgrid_import.hpp"

#include <fmt/format.h>

#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "kel_helper/float_text.hpp"
#include "kel_helper/tracing.hpp"
#include "kel_parsers/gocad/grid_import.hpp"
#include "kel_parsers/gocad/import.hpp"
#include "kel_parsers/gocad/object_lines.hpp"
#include "kel_parsers/gocad/record_stream.hpp"
#include "kel_parsers/gocad/side_files.hpp"
#include "kel_parsers/lib/buffered_file.hpp"
#include "kel_parsers/lib/int_tokens.hpp"
#include "kel_parsers/lib/utf8.hpp"

namespace kel_parsers::gocad {
namespace {

using kel_geometry::ErrorReport;
namespace tracing = kel_helper::tracing;

constexpr std::string_view s_grid_trace_target = "kel_parsers::gocad::s_grid";
constexpr std::size_t object_chunk_size = 8'388'608;

// A FACE_SET or SIDED_FACE_SET line, kept until the part exists.
struct FaceSetLine {
  // The declared length from the keyword line. Together with the name and the sidedness it is used
  // to look the face set up in the collection.
  std::uint64_t len = 0;
  // Name and data are owned copies, because the text of a record lies in the stream buffer, which
  // changes with the next append.
  std::string name;
  // Raw text of alternating cell and orientation tokens, split up only in
  // `parse_and_insert_split_face`.
  std::string data;
};

// What the object text tells about the grid.
struct SGridHeader {
  GocadGeomInfo info = GocadGeomInfo::create(GocadFileType::SGrid);
  std::vector<GridPropertyHeader> blocks;
  std::vector<FaceSetLine> unsided_faces;
  std::vector<FaceSetLine> sided_faces;
  kel_geometry::SplitNodes split_nodes = kel_geometry::new_split_nodes();
  // Set by the first batch that contains the entry; later batches do not replace it. The same
  // holds for `axis_counts`.
  std::optional<std::string> points_file;
  std::optional<std::array<double, 3>> axis_counts;
};

// The parameter is unsigned because a byte from 0x80 up could be negative as a plain `char` and
// would then pass the first comparison.
bool is_separator(unsigned char c) {
  return c <= 0x20 || (c >= 0x7F && c <= 0xA0);
}

// Splits at runs of separators, so ` 12 0`, a line end and `13 4` give the four tokens 12, 0, 13
// and 4. The tokens are views and stay usable only as long as `data` does.
std::vector<std::string_view> tokens_of(std::string_view data) {
  std::vector<std::string_view> tokens;
  std::size_t i = 0;
  while (i < data.size()) {
    while (i < data.size() && is_separator(static_cast<unsigned char>(data[i]))) ++i;
    const std::size_t start = i;
    while (i < data.size() && !is_separator(static_cast<unsigned char>(data[i]))) ++i;
    // Separators at the end of the text leave `i` equal to `start`; the check keeps them from
    // adding an empty token.
    if (i > start) tokens.push_back(data.substr(start, i - start));
  }
  return tokens;
}

// Sorts one record into the header. Face sets and split nodes are only collected, since there is
// no part yet to receive them. All other records go to both `apply_header_record` and
// `read_grid_property_record`, which each pick up what concerns them.
std::expected<void, ErrorReport> take_record(const GocadRecord& record, ZAxisChoice choice,
                                             SGridHeader& header) {
  const auto* unsided = std::get_if<records::SplitFace>(&record);
  const auto* sided = std::get_if<records::SidedSplitFace>(&record);
  if (unsided != nullptr || sided != nullptr) {
    // Refuses a negative declared length.
    auto declared = split_face_header_of(record);
    if (!declared) return std::unexpected(std::move(declared.error()));
    const records::SplitFaceFields& fields =
        unsided != nullptr ? static_cast<const records::SplitFaceFields&>(*unsided) : *sided;
    (unsided != nullptr ? header.unsided_faces : header.sided_faces)
        .push_back({declared->len, std::string(fields.name), std::string(fields.faces)});
    return {};
  }
  if (std::holds_alternative<records::SplitNodeData>(record)) {
    auto node = to_split_node_entry(record);
    if (!node) return std::unexpected(std::move(node.error()));
    kel_geometry::add_split_node(header.split_nodes, std::move(*node));
    return {};
  }
  // An error from the general header fields ends the record before the property blocks see it.
  if (auto applied = apply_header_record(record, choice, header.info); !applied) return applied;
  return read_grid_property_record(record, header.blocks);
}

std::expected<void, ErrorReport> take_batch(std::span<const GocadRecord> records,
                                            ZAxisChoice choice, SGridHeader& header) {
  // The points file and the axis counts are searched over the batch as a whole, before the records
  // are taken one by one.
  if (!header.points_file) {
    if (auto name = find_points_file(records)) header.points_file = std::move(*name);
  }
  if (!header.axis_counts) {
    if (auto counts = find_axis_entry("AXIS_N", records, 3)) header.axis_counts = *counts;
  }
  for (const auto& record : records) {
    tracing::event(tracing::Level::debug, s_grid_trace_target, "line: {}", display_text(record));
    // The first failing record ends the batch, with the records before it already applied to the
    // header; callers drop the header in that case.
    if (auto taken = take_record(record, choice, header); !taken) return taken;
  }
  return {};
}

// The debug events of one chunk of object text: its records, what was parsed and what is left.
void trace_chunk(const RecordBatch& batch, std::size_t parsed) {
  // Joining the text of all records is wasted work when nobody listens, so it is skipped early.
  if (!tracing::enabled()) return;
  std::string shown;
  for (const auto& record : batch.records) {
    if (!shown.empty()) shown += ", ";
    shown += display_text(record);
  }
  tracing::event(tracing::Level::debug, s_grid_trace_target, "Lines: [{}]", shown);
  tracing::event(tracing::Level::debug, s_grid_trace_target, "buffer len = {}, lines len = {}",
                 parsed, batch.records.size());
  tracing::event(tracing::Level::debug, s_grid_trace_target, "rem le = {}", batch.rest.size());
  tracing::event(tracing::Level::debug, s_grid_trace_target, "rem:{}", utf8_lossy(batch.rest));
}

// Reads the object text up to its END line (or the end of the range) in chunks of 8 MiB; text
// that ends before the END line is cut off.
std::expected<SGridHeader, ErrorReport> read_sgrid_text(ByteSource& source, std::uint64_t start,
                                                        ZAxisChoice choice,
                                                        bool lines_from_object) {
  SGridHeader header;
  RecordStream stream;
  LineCount lines;
  std::vector<std::byte> chunk(object_chunk_size);
  bool input_done = false;
  std::uint64_t position = start;
  while (true) {
    // Measured before the parse, because the call consumes bytes: 1000 pending and 200 left over
    // mean that 800 were parsed.
    const std::size_t pending = stream.pending().size();
    auto batch = stream.next_sgrid_header_batch();
    if (!batch) return std::unexpected(std::move(batch.error()));
    trace_chunk(*batch, pending - batch->rest.size());
    // The batch has to be taken before the next append, because its records may refer to text in
    // the stream buffer.
    if (auto taken = take_batch(batch->records, choice, header); !taken) {
      return std::unexpected(std::move(taken.error()));
    }
    // Any other reason than used-up input means that the end of the object was reached, and the
    // rest of the range is not read.
    if (batch->end != BatchEnd::input_used) break;
    // After the source has run dry, exactly one more pass is made over the text closed by
    // `finish`. If that pass does not find the end of the object either, the object is
    // unterminated.
    if (input_done) {
      return std::unexpected(unterminated_object(GocadFileType::SGrid, header.info.name,
                                                 lines.last_line(), lines_from_object));
    }
    // The first pass of the loop finds an empty buffer, so reading starts only here, after the
    // parse step.
    auto got = source.read(chunk);
    if (!got) return std::unexpected(std::move(got.error()));
    position += *got;
    tracing::event(tracing::Level::debug, s_grid_trace_target, "read count:{}", *got);
    tracing::event(tracing::Level::debug, s_grid_trace_target, "total_read:{}", position);
    tracing::event(tracing::Level::debug, s_grid_trace_target, "bytes read = {}", *got);
    const std::string_view bytes(reinterpret_cast<const char*>(chunk.data()), *got);
    // Counted for the line number in the error about an unterminated object.
    lines.add(bytes);
    // A read of zero bytes marks the end of the range. The loop still continues, so that a last
    // line without a line end is parsed once `finish` has closed it.
    if (*got == 0) {
      stream.finish();
      input_done = true;
    } else if (auto appended = stream.append(bytes); !appended) {
      return std::unexpected(std::move(appended.error()));
    }
  }
  tracing::event(tracing::Level::debug, s_grid_trace_target, "file:{}, axis_n:{}",
                 header.points_file.value_or("None"),
                 header.axis_counts
                     ? fmt::format("[{}, {}, {}]", kel_helper::float_text((*header.axis_counts)[0]),
                                   kel_helper::float_text((*header.axis_counts)[1]),
                                   kel_helper::float_text((*header.axis_counts)[2]))
                     : std::string("None"));
  return header;
}

// Enters the collected face sets into the header info and returns them as one list, non-sided sets
// first and sided ones after. `create_sgrid` needs this list before any face can be added to a
// set.
std::vector<kel_geometry::SplitFaceHeader> declare_split_faces(SGridHeader& header) {
  for (const auto& line : header.unsided_faces) {
    header.info.unsided_split_faces.insert(
        kel_geometry::new_split_face_header(false, line.name, line.len));
  }
  for (const auto& line : header.sided_faces) {
    header.info.sided_split_faces.insert(
        kel_geometry::new_split_face_header(true, line.name, line.len));
  }
  std::vector<kel_geometry::SplitFaceHeader> declared(header.info.unsided_split_faces.begin(),
                                                      header.info.unsided_split_faces.end());
  declared.insert(declared.end(), header.info.sided_split_faces.begin(),
                  header.info.sided_split_faces.end());
  return declared;
}

std::expected<void, ErrorReport> add_split_nodes(kel_geometry::GeometryCollection& collection,
                                                 kel_geometry::SplitNodes nodes,
                                                 const kel_geometry::GridBound& bound,
                                                 double z_factor) {
  for (const auto& entry : kel_geometry::into_split_node_iter(std::move(nodes))) {
    auto indexed = kel_geometry::to_indexed_node(entry, bound);
    // A node for which no index within the grid bound is found is skipped and does not fail the
    // import.
    if (!indexed) continue;
    // With a factor of -1 a depth of 100 becomes an elevation of -100. The points get the same
    // choice through `z_up`, so both end up with the same sign convention.
    indexed->data.destination.z *= z_factor;
    if (auto added = collection.add_sgrid_split_node(std::move(*indexed)); !added) {
      return std::unexpected(std::move(added.error()));
    }
  }
  return {};
}

// Sided lines first; a non-sided line counts when it matches the first FACE_SET line of its
// name in length, so a name declared twice does not mix two sets of faces.
std::expected<void, ErrorReport> add_cell_faces(kel_geometry::GeometryCollection& collection,
                                                const SGridHeader& header) {
  for (const auto& line : header.sided_faces) {
    if (auto added = parse_and_insert_split_face(collection, line.len, line.name, line.data, true);
        !added) {
      return added;
    }
  }
  std::map<std::string_view, std::uint64_t> registry;
  // `emplace` does not overwrite, so the first length of a name stays. With `a` declared as 10 and
  // later as 20, the registry holds 10 and the second line is skipped below. The keys are views of
  // names in `header`, which must not change meanwhile.
  for (const auto& line : header.unsided_faces) registry.emplace(line.name, line.len);
  for (const auto& line : header.unsided_faces) {
    // The lookup cannot fail, because every name was entered by the loop above.
    if (registry.at(line.name) != line.len) continue;
    if (auto added = parse_and_insert_split_face(collection, line.len, line.name, line.data, false);
        !added) {
      return added;
    }
  }
  return {};
}

// Passes the flags on in file order, four bytes per call, as `read_node_flags` delivers them. The
// first error from the collection ends the reading.
std::expected<void, ErrorReport> add_node_flags(kel_geometry::GeometryCollection& collection,
                                                const std::filesystem::path& folder,
                                                const std::string& name, std::uint64_t count) {
  auto file = open_side_file(folder, name);
  if (!file) return std::unexpected(std::move(file.error()));
  return read_node_flags(
      *file, count, [&](std::span<const std::uint8_t> bytes) -> std::expected<void, ErrorReport> {
        // The bound keeps `subspan` inside the block. A block is expected to hold whole groups of
        // four bytes, since nothing is carried over to the next one.
        for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
          if (auto added = collection.add_sgrid_node_flags(bytes.subspan(i, 4)); !added) {
            return std::unexpected(std::move(added.error()));
          }
        }
        return {};
      });
}

// Streams the points into the collection in the order of the file, without holding them all at
// once here. The sign of z is left to `read_points`, which gets `z_up`.
std::expected<void, ErrorReport> add_points(kel_geometry::GeometryCollection& collection,
                                            const std::filesystem::path& folder,
                                            const std::string& name, std::uint64_t count,
                                            bool z_up) {
  auto file = open_side_file(folder, name);
  if (!file) return std::unexpected(std::move(file.error()));
  return read_points(
      *file, count, z_up,
      [&](std::span<const kel_geometry::Point> points) -> std::expected<void, ErrorReport> {
        for (const auto& point : points) {
          if (auto pushed = collection.push_sgrid_point(point); !pushed) {
            return std::unexpected(std::move(pushed.error()));
          }
        }
        return {};
      });
}

// Works in two stages. First the header is checked and the properties and region flags are
// prepared, so errors there come before a collection is opened. Then the part is created and
// filled: split nodes, cell faces, node flags, points and at last the property values. Creation
// has to come first, because the other steps add to that part.
std::expected<void, ErrorReport> build_sgrid(SGridHeader header,
                                             const std::filesystem::path& folder,
                                             const ReaderImportOptions& options,
                                             const CollectionOpener& open) {
  if (header.info.name.empty()) return std::unexpected(ErrorReport::message("No Header found"));
  if (!header.points_file || !header.axis_counts) {
    return std::unexpected(ErrorReport::message("No points file/AXIS_N found for SGrid"));
  }
  const auto& counts = *header.axis_counts;
  // The bound runs from zero to the node counts along each axis. Counts of 10, 20 and 5 give 1000
  // nodes, which is the number of points and node flags asked of the side files.
  const kel_geometry::GridBound bound = kel_geometry::new_grid_bound(
      {0, 0, 0}, {clamp_to_int64(counts[0]), clamp_to_int64(counts[1]), clamp_to_int64(counts[2])});
  tracing::event(tracing::Level::debug, s_grid_trace_target, "grid boudns {}",
                 kel_geometry::debug_text(bound));
  auto node_count = kel_geometry::grid_bound_size(bound);
  if (!node_count) return std::unexpected(std::move(node_count.error()));
  tracing::event(tracing::Level::debug, s_grid_trace_target, "get theoretical cell count: {}",
                 *node_count);

  if (auto sources = check_property_sources(header.info, header.blocks); !sources) return sources;
  auto properties = init_grid_properties(header.blocks, options.declared_properties,
                                         header.info.prop_alignment, GocadFileType::SGrid);
  if (!properties) return std::unexpected(std::move(properties.error()));
  auto flags = read_object_region_flags(header.info, folder);
  if (!flags) return std::unexpected(std::move(flags.error()));
  const std::optional<std::string> node_flags_file = header.info.node_flags_file;

  // A copy, because the next line moves the properties into the collection, while reading the
  // property files at the end still needs the definitions.
  const std::vector<kel_geometry::GeometryProperty> definitions = *properties;
  auto collection = open(collection_description(header.info), std::move(*properties));
  if (!collection) return std::unexpected(std::move(collection.error()));
  kel_geometry::GeometryCollection& target = **collection;

  const bool z_up = header.info.z_positive_elevation;
  auto split_faces = declare_split_faces(header);
  // The alignment is dereferenced right below and also decides how many values each property file
  // is read for.
  if (!header.info.prop_alignment) {
    return std::unexpected(ErrorReport::message(
        "SGrid header file should contain PROP_ALIGNMENT but it was not found."));
  }
  const auto alignment = *header.info.prop_alignment == PropAlignment::Cells
                             ? kel_geometry::PropertyAlignment::CellAligned
                             : kel_geometry::PropertyAlignment::PointAligned;
  // The third argument announces whether node flags will follow; `add_node_flags` is called below
  // under the same condition.
  if (auto created = target.create_sgrid(bound, std::move(*flags), node_flags_file.has_value(),
                                         std::move(split_faces), alignment, {});
      !created) {
    return created;
  }
  // Moves the split nodes out of the header; its other members are still needed for the steps
  // below.
  if (auto added = add_split_nodes(target, std::move(header.split_nodes), bound, z_up ? 1.0 : -1.0);
      !added) {
    return added;
  }
  if (auto added = add_cell_faces(target, header); !added) return added;
  if (node_flags_file) {
    if (auto added = add_node_flags(target, folder, *node_flags_file, *node_count); !added) {
      return added;
    }
  }
  if (auto added = add_points(target, folder, *header.points_file, *node_count, z_up); !added) {
    return added;
  }
  // Cell properties have one value per cell, one fewer than the nodes along each axis.
  std::uint64_t value_count = *node_count;
  // For 10, 20 and 5 nodes there are 9, 19 and 4 cells, so 684 values instead of 1000. The lower
  // limit of zero keeps an axis without nodes from giving a negative extent.
  if (alignment == kel_geometry::PropertyAlignment::CellAligned) {
    const auto cells = kel_geometry::grid_bound_size(kel_geometry::new_grid_bound(
        {0, 0, 0},
        {std::max<std::int64_t>(bound.upper.x - 1, 0), std::max<std::int64_t>(bound.upper.y - 1, 0),
         std::max<std::int64_t>(bound.upper.z - 1, 0)}));
    if (!cells) return std::unexpected(std::move(cells.error()));
    value_count = *cells;
  }
  return read_grid_property_files(target, definitions, header.blocks, folder, GocadFileType::SGrid,
                                  value_count);
}

}  // namespace

std::expected<void, ErrorReport> parse_and_insert_split_face(
    kel_geometry::GeometryCollection& collection, std::uint64_t len, std::string_view name,
    std::string_view data, bool sided) {
  tracing::event(tracing::Level::debug, s_grid_trace_target, "parsing and inserting split face");
  tracing::event(tracing::Level::debug, s_grid_trace_target, "name:{}, length:{}, data_len:{}",
                 utf8_lossy(name), len, data.size());
  // Checked before the lookup, so a name that is not valid UTF-8 never reaches the collection.
  if (const auto error = utf8_error(name)) {
    return std::unexpected(ErrorReport::message(display_text(*error)));
  }
  // The set is looked up by length, sidedness and name together, so it must have been declared
  // with the same three values.
  auto face_set = collection.split_face_index(len, sided, std::string(name));
  if (!face_set) return std::unexpected(std::move(face_set.error()));
  const auto tokens = tokens_of(data);
  // Tokens come in pairs of cell index and orientation. Empty data has no tokens and adds no
  // faces, which is not an error.
  for (std::size_t i = 0; i < tokens.size(); i += 2) {
    const auto cell = parse_signed_int_complete(tokens[i]);
    // A negative index is refused before the cast to an unsigned type, which would turn it into a
    // huge one.
    if (!cell || cell->value < 0) {
      return std::unexpected(ErrorReport::message("Nom Error parsing T"));
    }
    // An odd number of tokens shows only at the last one: for `12 0 13` the face of cell 12 is
    // already added when 13 is found to have no orientation.
    if (i + 1 >= tokens.size()) {
      return std::unexpected(
          ErrorReport::message(fmt::format("Invalid Split Face:name={}, length={}, data={}",
                                           utf8_lossy(name), len, utf8_lossy(data))));
    }
    auto orientation = kel_geometry::parse_face_orientation(tokens[i + 1]);
    if (!orientation) return std::unexpected(std::move(orientation.error()));
    const kel_geometry::CellFace face{*orientation, static_cast<std::uint64_t>(cell->value)};
    tracing::event(tracing::Level::debug, s_grid_trace_target, "Cell face: {}",
                   kel_geometry::debug_text(face));
    if (auto added = collection.add_sgrid_cell_face(*face_set, face.cell_index, *orientation);
        !added) {
      return std::unexpected(std::move(added.error()));
    }
  }
  return {};
}

// Ties the steps together: position the file, limit it to the object's range, read the header
// text, then build the part. The side files are looked up in the same folder as the main file.
std::expected<void, ErrorReport> import_sgrid(const std::filesystem::path& folder,
                                              const std::string& file_name,
                                              const ReaderImportOptions& options,
                                              const CollectionOpener& open) {
  auto file = open_buffered_file(folder, file_name);
  if (!file) return std::unexpected(std::move(file.error()));
  const std::uint64_t start = options.start_offset.value_or(0);
  // The seek has to come before the source is limited, as the limit is a number of bytes and not a
  // position in the file.
  if (auto moved = file->seek(start); !moved) return moved;
  const std::uint64_t end = options.end_offset.value_or(std::numeric_limits<std::uint64_t>::max());
  // An end at or before the start gives an empty range instead of a wrapped unsigned difference;
  // from 500 to 2000 it is 1500 bytes.
  LimitedSource object(*file, end > start ? end - start : 0);
  // A given start offset means that the line count begins at the object and not at the top of the
  // file, which the error for an unterminated object is told.
  auto header = read_sgrid_text(object, start, z_axis_choice(options.z_axis_type),
                                options.start_offset.has_value());
  if (!header) return std::unexpected(std::move(header.error()));
  return build_sgrid(std::move(*header), folder, options, open);
}

}  // namespace kel_parsers::gocad
