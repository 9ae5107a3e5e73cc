// The STL header rule.
#include "kel_api/driver/stl_header.hpp"

#include <kel_parsers/lib/utf8.hpp>

namespace kel3_api {

// Builds the header list for an STL file from its name alone, without opening it. A requested kind
// that does not match `Tin` gives an empty list, not an error.
std::expected<std::vector<kel_parsers::FileHeader>, kel_geometry::ErrorReport> stl_header(
    std::filesystem::path folder, const std::string& file_name,
    kel_parsers::GeometryKind expected_kind) {
  const std::filesystem::path path = folder / file_name;
  if (!kel_parsers::geometry_kinds_match(expected_kind, kel_parsers::GeometryKind::Tin)) {
    return std::vector<kel_parsers::FileHeader>{};
  }
  const std::string stem = path.stem().string();
  // The stem becomes the header's name, so "part.stl" is listed as "part"; an empty or non-UTF-8
  // stem is an error.
  if (stem.empty() || !kel_parsers::is_valid_utf8(stem)) {
    return std::unexpected(kel_geometry::ErrorReport::message("TIN-metadata"));
  }
  kel_parsers::FileHeader header;
  header.name = stem;
  header.color = kel_geometry::Color{1.0F, 0.0F, 1.0F, 0.0F};
  header.geometry_kind = kel_parsers::GeometryKind::Tin;
  return std::vector<kel_parsers::FileHeader>{std::move(header)};
}

}  // namespace kel3_api
