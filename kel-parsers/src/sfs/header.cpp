// The header inspection of SFS and SFSPLUS files.
#include "kel_parsers/sfs/header.hpp"

#include <memory>

#include "failure.hpp"
#include "kel_parsers/lib/buffered_file.hpp"
#include "kel_parsers/lib/reader_trace.hpp"
#include "kel_parsers/sfs/geometry_grammar.hpp"
#include "kel_parsers/sfs/property_file.hpp"
#include "kel_parsers/sfs/property_run.hpp"
#include "kel_parsers/sfs/text_window.hpp"
#include "trace_targets.hpp"

namespace kel_parsers::sfs {
namespace {

using kel_geometry::ErrorReport;
using State = SfsGeometryState;

// Tells what a geometry file holds without reading its geometry in full. The first keyword in a
// leading block of the file decides the kind, and a kind that does not match the expected one
// gives an empty list instead of an error. Otherwise the result is a single header, named after
// the file and, for SFSPLUS, filled with the properties listed in the side file. The public entry
// runs this inspection inside a traced call.
constexpr std::size_t kInspectedBytes = 65536;

// The search resumes where the last piece was cut out, so a match formed across the cut is not
// found: removing ".SFS" from ".S.SFSFS" leaves ".SFS". The part must not be empty, or the loop
// would not end.
void remove_all(std::string& text, std::string_view part) {
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at)) {
    text.erase(at, part.size());
  }
}

std::expected<std::vector<FileHeader>, ErrorReport> inspect(const std::filesystem::path& folder,
                                                            const std::string& file_name,
                                                            GeometryKind expected_kind,
                                                            bool sfsplus) {
  auto file = open_buffered_file(folder, file_name);
  if (!file) return std::unexpected(std::move(file.error()));
  // Only the name is checked here: where the side file leads matters only to a reading that
  // opens it.
  if (auto name = property_file_name(file_name); !name) {
    return std::unexpected(std::move(name.error()));
  }

  // The rest of the block stays zero, so a keyword at the very end still ends.
  auto block = std::make_unique<std::array<std::byte, kInspectedBytes>>();
  if (auto got = read_full(*file, *block); !got) return std::unexpected(std::move(got.error()));
  auto kind = read_sfs_geometry_kind(
      std::string_view(reinterpret_cast<const char*>(block->data()), block->size()));
  if (!kind) return std::unexpected(std::move(kind.error()));
  // This comes before the side file is opened, so an unreadable side file does not matter for a
  // geometry that is not wanted.
  if (!geometry_kinds_match(expected_kind, *kind)) return std::vector<FileHeader>{};

  FileHeader header;
  header.name = header_name(file_name);
  header.geometry_kind = *kind;
  if (sfsplus) {
    auto side_file = open_property_file(folder, file_name);
    if (!side_file) return std::unexpected(std::move(side_file.error()));
    // Without a side file the geometry has no properties.
    if (*side_file) {
      TextWindow window(**side_file);
      auto properties = read_property_header(window);
      if (!properties) return std::unexpected(std::move(properties.error()));
      for (const auto& property : *properties) {
        // The type is translated to the native one, so Int is listed as Int64.
        header.properties.push_back(
            HeaderProperty{property.name, native_property_type(property.type), false});
      }
    }
  }
  return std::vector<FileHeader>{std::move(header)};
}

}  // namespace

std::expected<GeometryKind, ErrorReport> read_sfs_geometry_kind(std::string_view text) {
  auto type = parse_geometry_type(skip_blank_text(text));
  // Incomplete and failed stops are treated alike: a text of nothing but blanks gives the same
  // error as an unknown keyword.
  if (!type) return fail(kInvalidSfsGeometry);
  // Only the keyword counts; whether it carries a "z" and what follows it has no influence on the
  // kind. Types not listed here, such as Polygon, are valid keywords but still end in an error.
  switch (type->value.state) {
    case State::Tin:
    case State::TriangleNet:
      return GeometryKind::Tin;
    case State::MultiPoint:
      return GeometryKind::PointSet;
    case State::MultiLineString:
      return GeometryKind::MultiLine;
    case State::MultiPolygon:
    case State::TetrahedronNet:
      return GeometryKind::Tetrahedral;
    // The keyword of a collection does not tell what its members are.
    case State::Collection:
      return GeometryKind::Undefined;
    default:
      return fail(kMalformedSfsHeader);
  }
}

std::string header_name(std::string_view file_name) {
  std::string name(file_name);
  // The longer ending has to go first: removing ".SFS" from "a.SFSP" would leave "aP". Both are
  // removed wherever they occur, so "a.SFS.b.SFS" becomes "a.b".
  remove_all(name, ".SFSP");
  remove_all(name, ".SFS");
  return name;
}

std::expected<std::vector<FileHeader>, ErrorReport> inspect_sfs_file(
    const std::filesystem::path& folder, const std::string& file_name, GeometryKind expected_kind,
    bool sfsplus) {
  return traced_reader_call(kReaderTarget, "parse_header", file_name,
                            [&] { return inspect(folder, file_name, expected_kind, sfsplus); });
}

}  // namespace kel_parsers::sfs
