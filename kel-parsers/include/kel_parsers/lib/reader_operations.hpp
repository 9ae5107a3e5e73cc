// The calling shape of a reader's operations, which the import driver dispatches to by format.
//
// A reader offers free functions; there is no interface object. Each runs inside a tracing span
// named after the operation.
#pragma once

#include <expected>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "kel_geometry/error.hpp"
#include "kel_parsers/lib/file_header.hpp"
#include "kel_parsers/lib/geometry_kind.hpp"

namespace kel_parsers {

// parse_header(folder, file name, expected kind): one header per object whose kind matches the
// expected one (geometry_kinds_match); an empty list is a valid answer.
using ParseHeaderFn = std::expected<std::vector<FileHeader>, kel_geometry::ErrorReport> (*)(
    std::filesystem::path folder, std::string file_name, GeometryKind expected_kind);

// parse_file(folder, file name, options, target): asynchronous import into a geometry target
// (the upload collection, or an in-memory SubdividedGeometry for navigation lines); resolves to
// the target as the reader leaves it. Options and Target are the driver's types.
template <typename Options, typename Target>
using ParseFileFn = std::future<std::expected<Target, kel_geometry::ErrorReport>> (*)(
    std::filesystem::path folder, std::string file_name, std::optional<Options> options,
    Target target);

}  // namespace kel_parsers
