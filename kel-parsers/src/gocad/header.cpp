// Header inspection of GOCAD files.
#include "kel_parsers/gocad/header.hpp"

#include <array>
#include <cstring>

#include "kel_helper/tracing.hpp"
#include "kel_parsers/gocad/color.hpp"
#include "kel_parsers/gocad/first_line.hpp"
#include "kel_parsers/gocad/geom_info.hpp"
#include "kel_parsers/gocad/grid_properties.hpp"
#include "kel_parsers/gocad/mesh_properties.hpp"
#include "kel_parsers/gocad/object_header.hpp"
#include "kel_parsers/lib/buffered_file.hpp"

namespace kel_parsers::gocad {
namespace {

using kel_geometry::ErrorReport;

// Follows lines through a file without holding them: a line's first bytes and its length are
// all the scan needs.
class LineScanner {
 public:
  // The scanner appends to the caller's vector, which must outlive it.
  explicit LineScanner(std::vector<ObjectRange>& ranges) : ranges_(ranges) {}

  // Chunks may cut a line anywhere: head_ and length_ carry the unfinished line over to the next
  // call. "GOC" at the end of one chunk and "AD TSurf 1" at the start of the next still give the
  // head "GOCAD".
  void feed(std::string_view bytes) {
    while (!bytes.empty()) {
      const std::size_t newline = bytes.find('\n');
      // Without a newline, find returns npos and substr takes all remaining bytes.
      const std::string_view part = bytes.substr(0, newline);
      if (head_.size() < head_length) {
        head_.append(part.substr(0, std::min(part.size(), head_length - head_.size())));
      }
      length_ += part.size();
      // The line goes on in the next chunk, so it must not be closed yet.
      if (newline == std::string_view::npos) return;
      end_line();
      bytes.remove_prefix(newline + 1);
    }
  }

  // The last line may lack its LF; it still counts one byte for it.
  bool finish() {
    // A length of zero means that the data ended right after an LF or was empty, so no line is
    // pending. The result is false when an object was opened but never ended.
    if (length_ > 0) end_line();
    return !inside_;
  }

 private:
  // Closes the current line and moves offset_ past it. For "GOCAD TSurf 1" and "END", each with an
  // LF, the object starts at 0, the END line starts at 14 with length 3, and the range ends at 14
  // + 3 + 1 = 18, one past the LF.
  void end_line() {
    const std::string_view head = head_;
    // A line starting with "GOCAD" opens an object only when none is open; inside an object it is
    // an ordinary line.
    if (!inside_) {
      if (head.starts_with("GOCAD")) {
        inside_ = true;
        start_ = offset_;
      }
    } else if ((head == "END" && length_ == 3) || is_end_keyword(head)) {
      inside_ = false;
      ranges_.push_back(ObjectRange{static_cast<std::int64_t>(start_),
                                    static_cast<std::int64_t>(offset_ + length_ + 1)});
    }
    // The range above needs the old offset and length, so they are advanced and reset last.
    offset_ += length_ + 1;
    length_ = 0;
    head_.clear();
  }

  // Enough to tell a "GOCAD" line and an END line apart from others.
  static constexpr std::size_t head_length = 5;

  std::vector<ObjectRange>& ranges_;
  std::string head_;
  // Byte offset at which the current line starts, counted from the first byte fed.
  std::uint64_t offset_ = 0;
  // Bytes of the current line seen so far, without its LF.
  std::uint64_t length_ = 0;
  // Meaningful only while inside_ is true.
  std::uint64_t start_ = 0;
  bool inside_ = false;
};

// What the header batches of one object add up to. Grid types fill blocks and the other types fill
// mesh, so one of the two stays empty.
struct ObjectState {
  GocadGeomInfo info;
  std::vector<GridPropertyHeader> blocks;
  MeshPropertyDecls mesh;
  std::optional<kel_geometry::Color> color;
};

// Called once per batch with the same state. Each record goes first to the general header info and
// then to the property reader that fits the file type; the first error ends the inspection.
std::expected<void, ErrorReport> apply_records(std::span<const GocadRecord> records,
                                               ObjectState& state) {
  const bool grid = is_grid_file_type(state.info.file_type);
  for (const auto& record : records) {
    if (auto applied = apply_header_record(record, ZAxisChoice::Unspecified, state.info);
        !applied) {
      return applied;
    }
    auto properties = grid ? read_grid_property_record(record, state.blocks)
                           : apply_mesh_property_record(record, state.mesh);
    if (!properties) return properties;
  }
  // The first colour found is kept, and later batches are no longer searched.
  if (!state.color) {
    auto color = find_header_color(records);
    if (!color) return std::unexpected(std::move(color.error()));
    state.color = *color;
  }
  return {};
}

// Must run after the last batch, because an entry in a later batch can still change a block or the
// alignment.
std::expected<std::vector<HeaderProperty>, ErrorReport> property_descriptions(ObjectState& state) {
  const GocadFileType type = state.info.file_type;
  if (type == GocadFileType::Voxet || type == GocadFileType::GSurf2D) {
    // These two types are listed with point alignment, so a block declared as CELLS does not
    // appear.
    return grid_property_descriptors(state.blocks, type, PropAlignment::Points);
  }
  if (type == GocadFileType::SGrid) {
    if (!state.info.prop_alignment) {
      return std::unexpected(ErrorReport::message(
          "SGrid header file should contain PROP_ALIGNMENT but it was not found."));
    }
    // The object's own alignment decides which blocks are listed, which is why its absence is an
    // error above.
    return grid_property_descriptors(state.blocks, type, *state.info.prop_alignment);
  }
  if (auto checked = check_mesh_property_declarations(state.mesh); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  return mesh_property_descriptors(state.mesh);
}

// The header of one object, or none when its kind is not the expected one.
std::expected<std::optional<FileHeader>, ErrorReport> inspect_object(ByteSource& file,
                                                                     const ObjectRange& range,
                                                                     GeometryKind expected_kind) {
  // The scan has left the source at its end, so each object starts with a seek.
  if (auto moved = file.seek(static_cast<std::uint64_t>(range.start)); !moved) {
    return std::unexpected(std::move(moved.error()));
  }
  // Reading is capped at the object's range, so that buffered reads do not run into the following
  // object.
  LimitedSource source(file, static_cast<std::uint64_t>(range.end - range.start));
  auto first = read_first_line(source, {});
  if (!first) return std::unexpected(std::move(first.error()));
  const GocadFileType type = first->first;
  const GeometryKind kind = geometry_kind_of_file_type(type);
  // An object of another kind is skipped before its header is read, so errors further down its
  // header do not affect the result.
  if (!geometry_kinds_match(expected_kind, kind)) return std::nullopt;

  // The bytes that came along with the type line are passed on below as the start of the header
  // text.
  ObjectState state{GocadGeomInfo::create(type), {}, {}, std::nullopt};
  // The inspection reports no line numbers; the count only serves the import's messages.
  LineCount lines;
  // Each batch is applied and let go: the inspection holds no more than one batch of the header.
  auto read =
      read_header_batches(source, std::move(first->second), lines, collect_header_records,
                          [&](HeaderBatch batch) { return apply_records(batch.records, state); });
  if (!read) return std::unexpected(std::move(read.error()));
  auto properties = property_descriptions(state);
  if (!properties) return std::unexpected(std::move(properties.error()));

  FileHeader header;
  header.object_start = range.start;
  header.object_end = range.end;
  header.name = std::move(state.info.name);
  header.properties = std::move(*properties);
  header.color = state.color;
  header.geometry_kind = kind;
  header.z_axis_type = state.info.z_temporal ? ZAxisType::Temporal : ZAxisType::Spatial;
  return header;
}

}  // namespace

// Reads the source from its current position to the end and returns the ranges in file order,
// without overlap. A source with no objects gives an empty list, while one that ends inside an
// object is an error.
std::expected<std::vector<ObjectRange>, ErrorReport> scan_object_ranges(ByteSource& source) {
  std::vector<ObjectRange> ranges;
  LineScanner scanner(ranges);
  std::array<std::byte, BufferedFile::buffer_size> buffer{};
  while (true) {
    auto got = source.read(buffer);
    if (!got) return std::unexpected(std::move(got.error()));
    if (*got == 0) break;
    // The view is valid only until the next read overwrites the buffer; the scanner copies the few
    // bytes it keeps.
    scanner.feed(std::string_view(reinterpret_cast<const char*>(buffer.data()), *got));
  }
  if (!scanner.finish()) {
    return std::unexpected(ErrorReport::message("Gocad file ends with incomplete geometry."));
  }
  return ranges;
}

// Works in two passes, first all ranges and then each object's header, so the source must be able
// to seek back. One object that fails makes the whole call fail, even if others were read.
std::expected<std::vector<FileHeader>, ErrorReport> inspect_headers(ByteSource& source,
                                                                    GeometryKind expected_kind) {
  auto ranges = scan_object_ranges(source);
  if (!ranges) return std::unexpected(std::move(ranges.error()));
  std::vector<FileHeader> headers;
  for (const auto& range : *ranges) {
    auto header = inspect_object(source, range, expected_kind);
    if (!header) return std::unexpected(std::move(header.error()));
    // An empty optional stands for an object of another kind.
    if (*header) headers.push_back(std::move(**header));
  }
  return headers;
}

std::expected<std::vector<FileHeader>, ErrorReport> parse_header(std::filesystem::path folder,
                                                                 std::string file_name,
                                                                 GeometryKind expected_kind) {
  const kel_helper::tracing::Span span("parse_header");
  auto file = open_buffered_file(folder, file_name);
  if (!file) return std::unexpected(std::move(file.error()));
  return inspect_headers(*file, expected_kind);
}

}  // namespace kel_parsers::gocad
