// The STL reader's header inspection and import.
#include "kel_parsers/stl/stl.hpp"

#include "kel_geometry/geometry_kinds.hpp"
#include "kel_helper/tracing.hpp"
#include "kel_parsers/lib/buffered_file.hpp"
#include "kel_parsers/lib/parser_error.hpp"
#include "kel_parsers/lib/reader_trace.hpp"
#include "kel_parsers/lib/utf8.hpp"
#include "kel_parsers/stl/facets.hpp"
#include "kel_parsers/stl/indexed_mesh.hpp"

namespace kel_parsers::stl {
namespace {

// Offers an STL file as a triangulated surface and loads it into a collection. Header inspection
// goes by the file's name alone and does not open the file, so damaged content shows up only at
// import. The import opens the file before it asks for a collection, sends triangles while the
// facets stream in, and sends the merged vertices once the stream has ended. Both halves rely on
// the same numbering, which has to live until the last point is pushed.
constexpr std::string_view trace_target = "kel_parsers::stl";
using Result = std::expected<void, kel_geometry::ErrorReport>;

kel_geometry::Point widened(const Vertex& vertex) {
  return {static_cast<double>(vertex[0]), static_cast<double>(vertex[1]),
          static_cast<double>(vertex[2])};
}

kel_geometry::ErrorReport invalid_geometry(std::string message) {
  return report_from_parser_error(parser_errors::InvalidGeometry{"STL", std::move(message)});
}

Result import(const std::filesystem::path& folder, const std::string& file_name,
              const CollectionOpener& open) {
  auto file = open_buffered_file(folder, file_name);
  if (!file) return std::unexpected(std::move(file.error()));

  auto collection = open_tin_collection(open, file_name, kDefaultMeshColour);
  if (!collection) return std::unexpected(std::move(collection.error()));

  // Each triangle goes out as its facet is read, before the points it names (the order in which
  // the server takes a TIN); only the distinct vertices are held until the end.
  VertexNumbering numbering;
  std::uint64_t triangles = 0;
  auto streamed = stream_facets(
      *file, [&](const Facet& facet) -> std::expected<void, kel_geometry::ErrorReport> {
        // The facet's own normal goes no further than this; the collection gets just the three
        // vertex numbers.
        const IndexedTriangle triangle = numbering.add(facet);
        const auto& v = triangle.vertices;
        auto pushed = (**collection).push_triangle(kel_geometry::new_triangle(v[0], v[1], v[2]));
        if (!pushed) return std::unexpected(std::move(pushed.error()));
        ++triangles;
        return {};
      });
  if (!streamed) {
    // A refusal by the collection comes back through the stream and is passed on unchanged; a
    // failure to read or parse the file is wrapped as invalid geometry instead.
    if (auto* refused = std::get_if<kel_geometry::ErrorReport>(&streamed.error())) {
      return std::unexpected(std::move(*refused));
    }
    return std::unexpected(
        invalid_geometry(diagnostic_text(std::get<StlReadError>(streamed.error()))));
  }
  // A binary file may count no facets at all; that is no surface to upload.
  if (triangles == 0) return std::unexpected(invalid_geometry("the file holds no facets"));
  kel_helper::tracing::event(kel_helper::tracing::Level::debug, trace_target,
                             "vertices={} triangles={}", numbering.vertices().size(), triangles);
  // Points must go out in numbering order: the triangles already sent name them by position,
  // counted from 0, so another order would join the wrong corners.
  for (const Vertex& vertex : numbering.vertices()) {
    if (auto pushed = (**collection).push_point(widened(vertex)); !pushed) {
      return std::unexpected(std::move(pushed.error()));
    }
  }
  return {};
}

}  // namespace

std::expected<std::vector<FileHeader>, kel_geometry::ErrorReport> parse_header(
    std::filesystem::path folder, const std::string& file_name, GeometryKind expected_kind) {
  const std::filesystem::path path = folder / file_name;
  // Asking for another kind of geometry is no error; the empty list says that this file has
  // nothing of that kind to offer.
  if (!geometry_kinds_match(expected_kind, GeometryKind::Tin)) return {};
  // Only the last extension is dropped, so "dome.v2.stl" is named "dome.v2". An empty file name
  // leaves an empty stem, which is refused below.
  const std::string stem = path.stem().string();
  if (stem.empty() || !is_valid_utf8(stem)) {
    return std::unexpected(kel_geometry::ErrorReport::message("TIN-metadata"));
  }
  FileHeader header;
  header.name = stem;
  header.geometry_kind = GeometryKind::Tin;
  header.color = kDefaultMeshColour;
  return std::vector<FileHeader>{std::move(header)};
}

std::expected<void, kel_geometry::ErrorReport> import_stl(const std::filesystem::path& folder,
                                                          const std::string& file_name,
                                                          const std::optional<ReaderImportOptions>&,
                                                          const CollectionOpener& open) {
  return traced_reader_call(trace_target, "parse_file", file_name,
                            [&] { return import(folder, file_name, open); });
}

}  // namespace kel_parsers::stl
