// The X3DOM binary reader's header inspection, import and navigation-line form.
#include "kel_parsers/x3dombinary/x3dombinary.hpp"

#include <fmt/format.h>

#include "kel_helper/tracing.hpp"
#include "kel_parsers/lib/buffered_file.hpp"
#include "kel_parsers/lib/reader_trace.hpp"
#include "kel_parsers/x3dombinary/file_set.hpp"
#include "kel_parsers/x3dombinary/records.hpp"

namespace kel_parsers::x3dombinary {
namespace {

using kel_geometry::ErrorReport;
using Result = std::expected<void, ErrorReport>;

constexpr std::string_view trace_target = "kel_parsers::x3dombinary";
constexpr std::uint64_t minimum_vertices = 3;

// The colour file's first record; none when the set has no colour file that can be opened.
std::expected<std::optional<kel_geometry::Color>, ErrorReport> set_colour(
    const std::filesystem::path& folder, const FileSetNames& names) {
  auto file = open_sibling(folder, names.colours);
  // Whatever keeps the file from opening counts as having no colour, and the reason is only
  // traced. Once the file is open, a failed read or fewer than 16 bytes is an error for the whole
  // set.
  if (!file) {
    kel_helper::tracing::event(kel_helper::tracing::Level::debug, trace_target,
                               "no colour file: {}", file.error().text());
    return std::nullopt;
  }
  auto colour = read_color_record(*file);
  if (!colour) return std::unexpected(std::move(colour.error()));
  return *colour;
}

// Reads `file` record by record to its end, handing each record and its number to `push`; the
// end of the file (also inside a record) ends the pass. Gives the number of records.
template <typename ReadRecord, typename Push>
std::expected<std::uint64_t, ErrorReport> push_every_record(ByteSource& file, ReadRecord read,
                                                            Push push) {
  // The count before a record is that record's number, starting at 0, and the count at the end is
  // the total. A coordinate file of 36 bytes gives records 0, 1 and 2 and the result 3; one of 40
  // bytes gives the same, its last four bytes being dropped.
  std::uint64_t count = 0;
  for (;;) {
    auto record = read(file);
    if (!record) {
      // The readers report the end as an error, so it has to be sorted out here before other
      // errors are passed on. Errors from `push` are handled apart from this and always stop the
      // pass as failures.
      if (is_end_of_file(record.error())) return count;
      return std::unexpected(std::move(record.error()));
    }
    if (auto pushed = push(*record, count); !pushed) {
      return std::unexpected(std::move(pushed.error()));
    }
    ++count;
  }
}

Result import(const std::filesystem::path& folder, const std::string& file_name,
              const CollectionOpener& open) {
  const FileSetNames names = file_set_names(file_name);
  // The three files are dealt with before a collection is opened, so a missing index file or a
  // broken colour file ends the import without one having been asked for.
  auto coordinates = open_buffered_file(folder, names.coordinates);
  if (!coordinates) return std::unexpected(std::move(coordinates.error()));
  auto indexes = open_sibling(folder, names.indexes);
  if (!indexes) return std::unexpected(std::move(indexes.error()));
  auto colour = set_colour(folder, names);
  if (!colour) return std::unexpected(std::move(colour.error()));

  // The collection gets a fixed name, not the file's. Here a missing colour is filled in with the
  // default, whereas the header leaves it empty.
  auto opened = open_tin_collection(open, std::string(kTinCollectionName),
                                    colour->value_or(kDefaultMeshColour));
  if (!opened) return std::unexpected(std::move(opened.error()));
  kel_geometry::GeometryCollection& collection = **opened;

  // Points go first because the triangle check below needs the final vertex count, which is known
  // only when the coordinate file has been read to its end.
  auto vertex_count = push_every_record(*coordinates, read_coord_record,
                                        [&](const kel_geometry::Point& point, std::uint64_t) {
                                          return collection.push_point(point);
                                        });
  if (!vertex_count) return std::unexpected(std::move(vertex_count.error()));
  // Checked before the triangles are read, so that a set short of vertices is reported as such
  // and not as a triangle naming a missing vertex.
  if (*vertex_count < minimum_vertices) {
    return std::unexpected(
        ErrorReport::message("X3DOM binary does not contain enough vertices (N<3)."));
  }

  auto triangle_count = push_every_record(
      *indexes, read_index_record,
      [&](const kel_geometry::Triangle& triangle, std::uint64_t number) -> Result {
        // A dangling index would store a surface that no viewer can draw.
        for (const std::uint64_t vertex : triangle.indices) {
          // Vertices are numbered from 0, so the count itself is already out of range: with 4
          // vertices, 3 is the last number accepted. The triangle number in the message also
          // starts at 0.
          if (vertex >= *vertex_count) {
            return std::unexpected(ErrorReport::message(fmt::format(
                "X3DOM binary triangle {} names vertex {}, but the mesh has only {} vertices.",
                number, vertex, *vertex_count)));
          }
        }
        auto pushed = collection.push_triangle(triangle);
        if (!pushed) return std::unexpected(std::move(pushed.error()));
        return {};
      });
  // By now the points, and perhaps some triangles, have been pushed. Nothing is taken back here,
  // so an error can leave a partly filled collection behind.
  if (!triangle_count) return std::unexpected(std::move(triangle_count.error()));
  // An index file shorter than one 12-byte record ends up here as well, since its only record is
  // cut short.
  if (*triangle_count == 0) {
    return std::unexpected(ErrorReport::message("X3DOM binary does not contain any triangles."));
  }
  kel_helper::tracing::event(kel_helper::tracing::Level::debug, trace_target,
                             "vertices={} triangles={}", *vertex_count, *triangle_count);
  return {};
}

}  // namespace

std::expected<std::vector<FileHeader>, ErrorReport> parse_header(std::filesystem::path folder,
                                                                 const std::string& file_name,
                                                                 GeometryKind expected_kind) {
  if (!geometry_kinds_match(expected_kind, GeometryKind::Tin)) return {};
  const FileSetNames names = file_set_names(file_name);
  // The coordinate and index files need only exist; the import reads them.
  if (auto coordinates = open_buffered_file(folder, names.coordinates); !coordinates) {
    return std::unexpected(std::move(coordinates.error()));
  }
  if (auto indexes = open_sibling(folder, names.indexes); !indexes) {
    return std::unexpected(std::move(indexes.error()));
  }
  // Unlike the other two files, the colour file is read here, so one that opens but is too short
  // fails the inspection just as it fails the import.
  auto colour = set_colour(folder, names);
  if (!colour) return std::unexpected(std::move(colour.error()));
  FileHeader header;
  header.name = header_name(file_name);
  header.geometry_kind = GeometryKind::Tin;
  // Stays empty when there is no colour file, which lets the receiver tell a missing colour from
  // one that was read.
  header.color = *colour;
  return std::vector<FileHeader>{std::move(header)};
}

std::expected<void, ErrorReport> import_x3dom_binary(const std::filesystem::path& folder,
                                                     const std::string& file_name,
                                                     const std::optional<ReaderImportOptions>&,
                                                     const CollectionOpener& open) {
  // The import options are left unnamed in the signature and have no effect on this reader.
  return traced_reader_call(trace_target, "parse_file", file_name,
                            [&] { return import(folder, file_name, open); });
}

std::expected<kel_geometry::SubdividedGeometry, ErrorReport> parse_navigation_line(
    std::filesystem::path folder, std::string file_name) {
  // With an in-memory target the caller gets the geometry itself back and need not supply a
  // CollectionOpener; no import options are passed.
  return parse_file(std::move(folder), std::move(file_name), std::nullopt, InMemoryTarget{}).get();
}

}  // namespace kel_parsers::x3dombinary
