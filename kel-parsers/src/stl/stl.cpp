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

constexpr std::string_view trace_target = "kel_parsers::stl";
using Result = std::expected<void, kel_geometry::ErrorReport>;

kel_geometry::Point widened(const Vertex& vertex) {
  return {static_cast<double>(vertex[0]), static_cast<double>(vertex[1]),
          static_cast<double>(vertex[2])};
}

// Triangles before the points they name, the order in which the server takes a TIN.
Result fill_tin(kel_geometry::GeometryCollection& collection, const IndexedMesh& mesh) {
  for (const IndexedTriangle& triangle : mesh.triangles) {
    const auto& v = triangle.vertices;
    if (auto pushed = collection.push_triangle(kel_geometry::new_triangle(v[0], v[1], v[2]));
        !pushed) {
      return std::unexpected(std::move(pushed.error()));
    }
  }
  for (const Vertex& vertex : mesh.vertices) {
    if (auto pushed = collection.push_point(widened(vertex)); !pushed) {
      return std::unexpected(std::move(pushed.error()));
    }
  }
  return {};
}

Result import(const std::filesystem::path& folder, const std::string& file_name,
              const CollectionOpener& open) {
  auto file = open_buffered_file(folder, file_name);
  if (!file) return std::unexpected(std::move(file.error()));

  auto collection = open_tin_collection(open, file_name, kDefaultMeshColour);
  if (!collection) return std::unexpected(std::move(collection.error()));

  auto facets = read_facets(*file);
  if (!facets) {
    return std::unexpected(report_from_parser_error(
        parser_errors::InvalidGeometry{"STL", diagnostic_text(facets.error())}));
  }
  // A binary file may count no facets at all; that is no surface to upload.
  if (facets->empty()) {
    return std::unexpected(report_from_parser_error(
        parser_errors::InvalidGeometry{"STL", "the file holds no facets"}));
  }
  const IndexedMesh mesh = to_indexed_mesh(*facets);
  facets->clear();
  facets->shrink_to_fit();
  kel_helper::tracing::event(kel_helper::tracing::Level::debug, trace_target,
                             "vertices={} triangles={}", mesh.vertices.size(),
                             mesh.triangles.size());
  return fill_tin(**collection, mesh);
}

}  // namespace

std::expected<std::vector<FileHeader>, kel_geometry::ErrorReport> parse_header(
    std::filesystem::path folder, const std::string& file_name, GeometryKind expected_kind) {
  const std::filesystem::path path = folder / file_name;
  if (!geometry_kinds_match(expected_kind, GeometryKind::Tin)) return {};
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
