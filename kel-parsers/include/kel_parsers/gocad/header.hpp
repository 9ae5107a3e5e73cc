// Header inspection of a GOCAD file: one FileHeader per object, without reading geometry or
// side files.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "kel_geometry/error.hpp"
#include "kel_parsers/lib/byte_source.hpp"
#include "kel_parsers/lib/file_header.hpp"
#include "kel_parsers/lib/geometry_kind.hpp"

namespace kel_parsers::gocad {

// An object's bytes: from its GOCAD line to just past its END line and that line's LF.
struct ObjectRange {
  std::int64_t start = 0;
  std::int64_t end = 0;
  bool operator==(const ObjectRange&) const = default;
};

// The objects of a file in order; "Gocad file ends with incomplete geometry." when the last one
// has no END line.
[[nodiscard]] std::expected<std::vector<ObjectRange>, kel_geometry::ErrorReport> scan_object_ranges(
    ByteSource& source);

// The headers of the objects whose kind matches `expected_kind`, read from a source that can
// seek to each object.
[[nodiscard]] std::expected<std::vector<FileHeader>, kel_geometry::ErrorReport> inspect_headers(
    ByteSource& source, GeometryKind expected_kind);

// The GOCAD reader's header inspection of `file_name` in `folder`.
[[nodiscard]] std::expected<std::vector<FileHeader>, kel_geometry::ErrorReport> parse_header(
    std::filesystem::path folder, std::string file_name, GeometryKind expected_kind);

}  // namespace kel_parsers::gocad
